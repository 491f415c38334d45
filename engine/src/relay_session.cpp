/*
 * Relays bytes between a client and its upstream with two coroutines, one for each direction.
 * start() registers the session and spawns both; each holds a shared_ptr to it, and the destructor
 * takes it off the registry once the last owner is gone. An end of stream is passed on as a
 * half-close so that the other direction can finish, while any other I/O error closes both sockets
 * and so stops both loops.
 */
#include "relay_session.h"

#include <array>

namespace solvane::engine {

namespace {

// Each direction has its own buffer of this size, so a session takes 64 KiB for the two.
constexpr std::size_t kChunk = 32 * 1024;

bool isEndOfStream(const boost::system::error_code& ec) {
    // A TLS peer that drops the connection without a close_notify counts as a normal end here.
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

} // namespace

RelaySession::RelaySession(tcp::socket client, UpstreamStream upstream, ProxyContext& context,
                           ConnectionInfo info)
    : client_(std::move(client)), upstream_(std::move(upstream)), context_(context), info_(std::move(info)) {}

RelaySession::~RelaySession() {
    // Zero means start() never registered the session, so there is nothing to remove.
    if (id_ != 0)
        context_.registry.remove(id_);
}

void RelaySession::start(std::string firstBytes) {
    info_.start = std::chrono::system_clock::now();
    // The callback holds a weak_ptr: a strong one would let the registry entry keep the session
    // alive, and the destructor that removes the entry would not run. `info_` is moved from here
    // on.
    id_ = context_.registry.add(std::move(info_), [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->close();
    });
    auto self = shared_from_this();
    asio::co_spawn(
        client_.get_executor(),
        [self, bytes = std::move(firstBytes)]() mutable { return self->clientToUpstream(std::move(bytes)); },
        asio::detached);
    asio::co_spawn(
        client_.get_executor(), [self] { return self->upstreamToClient(); }, asio::detached);
}

void RelaySession::close() {
    boost::system::error_code ignored;
    client_.close(ignored);
    upstream_.close();
}

awaitable<void> RelaySession::clientToUpstream(std::string firstBytes) {
    auto self = shared_from_this();
    try {
        if (!firstBytes.empty()) {
            co_await asio::async_write(upstream_, asio::buffer(firstBytes), use_awaitable);
            // Bytes are counted after the write completes, so a failed write adds nothing.
            context_.traffic.addUp(firstBytes.size());
            context_.registry.addBytes(id_, firstBytes.size(), 0);
        }
        std::array<char, kChunk> chunk;
        for (;;) {
            const auto n = co_await client_.async_read_some(asio::buffer(chunk), use_awaitable);
            co_await asio::async_write(upstream_, asio::buffer(chunk.data(), n), use_awaitable);
            context_.traffic.addUp(n);
            context_.registry.addBytes(id_, n, 0);
        }
    } catch (const boost::system::system_error& error) {
        if (isEndOfStream(error.code()))
            upstream_.shutdownSend();
        else
            close();
    }
}

awaitable<void> RelaySession::upstreamToClient() {
    auto self = shared_from_this();
    try {
        std::array<char, kChunk> chunk;
        for (;;) {
            const auto n = co_await upstream_.async_read_some(asio::buffer(chunk), use_awaitable);
            co_await asio::async_write(client_, asio::buffer(chunk.data(), n), use_awaitable);
            context_.traffic.addDown(n);
            context_.registry.addBytes(id_, 0, n);
        }
    } catch (const boost::system::system_error& error) {
        if (isEndOfStream(error.code())) {
            boost::system::error_code ignored;
            client_.shutdown(tcp::socket::shutdown_send, ignored);
        } else {
            close();
        }
    }
}

} // namespace solvane::engine
