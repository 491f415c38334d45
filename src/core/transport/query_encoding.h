#pragma once

#include "transport/http_client.h"

#include <QByteArray>

namespace solvane {

// The query as sent: "key=value" pairs joined by "&", keys and values in UTF-8 with every byte but the
// unreserved characters (letters, digits, "-", ".", "_", "~") percent-encoded.
QByteArray encodeQuery(const QueryParams& query);

} // namespace solvane
