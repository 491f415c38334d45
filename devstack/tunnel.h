#pragma once

// Byte relaying between two connected streams until either side closes, and the loopback-only rule for
// the targets of the devstack's relays: nothing they open leaves the machine.

#include "devstack/asio.h"

#include <array>
#include <optional>
#include <string>

namespace solvane::devstack {

// The endpoint to connect for a relay target, or none when it is not a loopback address ("localhost"
// stands for 127.0.0.1; other names are refused).
std::optional<tcp::endpoint> loopbackTarget(const std::string& host, unsigned short port);

template <class From, class To> awaitable<void> pumpBytes(From& from, To& to) {
    std::array<char, 16384> buffer{};
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n =
            co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, ec));
        if (ec)
            break;
        co_await asio::async_write(to, asio::buffer(buffer.data(), n),
                                   asio::redirect_error(use_awaitable, ec));
        if (ec)
            break;
    }
}

struct RelayState {
    explicit RelayState(asio::any_io_executor executor)
        : finished(std::move(executor), asio::steady_timer::time_point::max()) {}
    int done = 0;
    asio::steady_timer finished;
};

template <class From, class To> awaitable<void> pumpThenClose(From& from, To& to, RelayState& state) {
    co_await pumpBytes(from, to);
    boost::system::error_code ignored;
    from.lowest_layer().close(ignored);
    to.lowest_layer().close(ignored);
    if (++state.done == 2)
        state.finished.cancel();
}

// Relays both directions (after writing `pending` upstream); closes both when one side ends and returns
// when both directions are done.
template <class Client>
awaitable<void> relayBoth(Client& client, tcp::socket& upstream, std::string pending = {}) {
    boost::system::error_code ec;
    if (!pending.empty())
        co_await asio::async_write(upstream, asio::buffer(pending), asio::redirect_error(use_awaitable, ec));
    auto executor = co_await asio::this_coro::executor;
    RelayState state(executor);
    asio::co_spawn(executor, pumpThenClose(client, upstream, state), asio::detached);
    asio::co_spawn(executor, pumpThenClose(upstream, client, state), asio::detached);
    co_await state.finished.async_wait(asio::redirect_error(use_awaitable, ec));
}

} // namespace solvane::devstack
