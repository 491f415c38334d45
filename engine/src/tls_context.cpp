/*
 * Sets up TLS for client connections: makeClientTlsContext() builds a context with the trusted
 * roots, and prepareTlsClient() sets the server name and the checks on a single stream. The second
 * must run before that stream's handshake, since both take effect there.
 */
#include "tls_context.h"

#include <openssl/ssl.h>

#include <cstdlib>
#include <stdexcept>

namespace solvane::engine {

std::unique_ptr<asio::ssl::context> makeClientTlsContext() {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    context->set_default_verify_paths(ec); // a machine without a store still gets the extra bundle
    if (const char* extra = std::getenv("SOLVANE_ENGINE_EXTRA_CA"); extra && *extra) {
        // Adds to the default roots and does not replace them. A bundle that was asked for but
        // cannot be loaded is an error, unlike a missing system store.
        context->load_verify_file(extra, ec);
        if (ec)
            throw std::runtime_error(std::string("cannot load SOLVANE_ENGINE_EXTRA_CA '") + extra +
                                     "': " + ec.message());
    }
    return context;
}

void setServerName(SSL* ssl, const std::string& serverName) {
    if (serverName.empty())
        return;
    // SSL_set_tlsext_host_name, spelled out: the macro's C cast trips the warnings.
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(serverName.c_str()));
}

void prepareTlsClient(asio::ssl::stream<tcp::socket>& stream, const std::string& serverName, bool insecure) {
    setServerName(stream.native_handle(), serverName);
    // The server name is still sent in this mode, but the certificate is not checked.
    if (insecure) {
        stream.set_verify_mode(asio::ssl::verify_none);
        return;
    }
    stream.set_verify_mode(asio::ssl::verify_peer);
    // verify_peer alone checks only the certificate chain; this callback also ties the certificate
    // to the expected host name.
    stream.set_verify_callback(asio::ssl::host_name_verification(serverName));
}

} // namespace solvane::engine
