/*
 * Times one GET through an outbound, from the start of the dial to the end of the response header.
 * The two public entry points have the router in the shared context turn tags into outbounds and
 * leave the work to fetch, which dials, adds TLS where the address asks for it and lets
 * requestHead do the HTTP exchange. One time budget covers the dial and all that follows. Later
 * failures come out of fetch as DialError, which lets runUrlTest note a member's failure and go on
 * to the next.
 */
#include "delay_tester.h"

#include "deadline.h"
#include "tls_context.h"

#include <openssl/ssl.h>

namespace solvane::engine {

namespace {

using Clock = std::chrono::steady_clock;

template <typename Stream> awaitable<void> requestHead(Stream& stream, const UrlParts& url) {
    // The port goes into the Host header only when it differs from the scheme's default. With TLS,
    // example.com on 443 is sent bare, while on 8443 it goes through joinHostPort; a bare IPv6
    // host such as ::1 becomes [::1].
    const bool defaultPort = url.port == (url.tls ? 443 : 80);
    const std::string host = defaultPort
                                 ? (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host)
                                 : joinHostPort(url.host, url.port);
    const std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUser-Agent: solvane-engine\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(stream, asio::buffer(request), use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
}

} // namespace

awaitable<int> DelayTester::fetch(const Outbound& outbound, const UrlParts& url,
                                  std::chrono::milliseconds timeout) {
    const auto started = Clock::now();
    auto stream = co_await context_.dialer.dial(outbound, url.host, url.port, timeout);
    // What the dial used is taken off the budget: with a timeout of 5000 ms and a dial of 1200 ms,
    // 3800 ms remain.
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    tcp::socket& socket = stream.socket();
    auto executor = socket.get_executor();
    Deadline deadline(executor, std::max(left, std::chrono::milliseconds(1)), [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    try {
        if (url.tls) {
            asio::ssl::stream<UpstreamStream> tls(std::move(stream), tlsContext_);
            setServerName(tls.native_handle(), url.host);
            // Verification has to be set up before the handshake, which then fails on an untrusted
            // certificate or one issued for another host.
            tls.set_verify_mode(asio::ssl::verify_peer);
            tls.set_verify_callback(asio::ssl::host_name_verification(url.host));
            co_await tls.async_handshake(asio::ssl::stream_base::client, use_awaitable);
            co_await requestHead(tls, url);
        } else {
            co_await requestHead(stream, url);
        }
    } catch (const std::exception& error) {
        const auto address = joinHostPort(url.host, url.port);
        // The flag decides the kind of error, because an operation cut off by a closed socket
        // fails like other I/O errors.
        if (deadline.expired())
            throw DialError(DialError::Kind::TimedOut,
                            "outbound '" + outbound.tag + "': " + address + " did not answer in time");
        const auto* system = dynamic_cast<const boost::system::system_error*>(&error);
        throw DialError(DialError::Kind::Failed,
                        "outbound '" + outbound.tag + "': request to " + address +
                            " failed: " + (system ? system->code().message() : error.what()));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    co_return std::max<int>(1, static_cast<int>(elapsed));
}

// Tag and address are taken by value so that they live in this coroutine's frame while fetch,
// which holds references, is suspended.
awaitable<int> DelayTester::measure(std::string tag, UrlParts url, std::chrono::milliseconds timeout) {
    const auto& outbound = context_.router.resolve(tag);
    co_return co_await fetch(outbound, url, timeout);
}

// Members are tested one after another, each with the full timeout, so three silent members at
// 5000 ms take about 15 seconds.
awaitable<int> DelayTester::runUrlTest(std::string group, UrlParts url, std::chrono::milliseconds timeout) {
    const auto* outbound = context_.router.config().find(group);
    int best = 0;
    std::string bestMember;
    bool allTimedOut = true;
    std::string lastError = "group '" + group + "' has no members";
    for (const auto& member : outbound->members) {
        try {
            const int delay = co_await fetch(context_.router.resolve(member), url, timeout);
            // An empty bestMember means no success so far. Ties keep the earlier member: delays of
            // 120, 80 and 80 choose the second.
            if (bestMember.empty() || delay < best) {
                best = delay;
                bestMember = member;
            }
        } catch (const DialError& error) {
            allTimedOut = allTimedOut && error.kind() == DialError::Kind::TimedOut;
            lastError = error.what();
        }
    }
    if (bestMember.empty())
        throw DialError(allTimedOut ? DialError::Kind::TimedOut : DialError::Kind::Failed,
                        "urltest '" + group + "': no member answered (" + lastError + ")");
    // Reached only after a success, so a round in which nobody answered leaves the router's choice
    // as it was.
    context_.router.setUrlTestChoice(group, bestMember);
    co_return best;
}

} // namespace solvane::engine
