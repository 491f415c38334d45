#pragma once

#include "asio.h"

#include <memory>
#include <string>

namespace solvane::engine {

// A TLS client context that trusts the system's certificate store plus the PEM bundle named by
// SOLVANE_ENGINE_EXTRA_CA when that variable is set.
std::unique_ptr<asio::ssl::context> makeClientTlsContext();

// Sends `serverName` as SNI (nothing when empty).
void setServerName(SSL* ssl, const std::string& serverName);

// Turns on SNI and certificate checks for `serverName` (or none of the checks when insecure).
void prepareTlsClient(asio::ssl::stream<tcp::socket>& stream, const std::string& serverName, bool insecure);

} // namespace solvane::engine
