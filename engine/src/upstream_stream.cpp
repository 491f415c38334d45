/*
 * Lets callers act on the TCP socket beneath a stream without knowing whether TLS lies over it.
 * Closing and half-closing both go through socket(), and their error codes are dropped, so neither
 * throws.
 */
#include "upstream_stream.h"

namespace solvane::engine {

tcp::socket& UpstreamStream::socket() {
    if (auto* plain = std::get_if<std::unique_ptr<tcp::socket>>(&stream_))
        return **plain;
    return std::get<std::unique_ptr<TlsSocket>>(stream_)->next_layer();
}

void UpstreamStream::close() {
    boost::system::error_code ignored;
    socket().close(ignored);
}

void UpstreamStream::shutdownSend() {
    if (std::holds_alternative<std::unique_ptr<tcp::socket>>(stream_)) {
        boost::system::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
}

} // namespace solvane::engine
