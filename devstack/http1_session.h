#pragma once

// A small HTTP/1.1 server side: request parsing and response writing over any Asio stream (plain TCP or
// TLS). Enough for the devstack's HTTP/1.1-only listener, its admin and checkout pages, the DoH endpoint
// and the edges; bodies need a Content-Length (no chunked requests).

#include "devstack/asio.h"
#include "devstack/http_message.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::devstack {

// Parses a request head (request line and header lines, without the blank line).
std::optional<HttpRequest> parseHttp1Head(std::string_view head);
std::string serializeHttp1Response(const HttpResponse& response, bool close);

inline constexpr std::size_t kMaxHttp1Head = 64 * 1024;
inline constexpr std::size_t kMaxHttp1Body = 1 << 20;

// Reads the next request; `buffer` keeps bytes read beyond it. None at end of stream or on a malformed
// request.
template <class Stream>
awaitable<std::optional<HttpRequest>> readHttp1Request(Stream& stream, std::string& buffer) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHttp1Head)
            co_return std::nullopt;
        char chunk[8192];
        boost::system::error_code ec;
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return std::nullopt;
        buffer.append(chunk, n);
    }
    auto request = parseHttp1Head(std::string_view(buffer).substr(0, headEnd));
    buffer.erase(0, headEnd + 4);
    if (!request)
        co_return std::nullopt;
    std::size_t length = 0;
    if (const auto cl = request->header("content-length"); !cl.empty()) {
        try {
            length = std::stoul(cl);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    if (length > kMaxHttp1Body)
        co_return std::nullopt;
    while (buffer.size() < length) {
        char chunk[8192];
        boost::system::error_code ec;
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return std::nullopt;
        buffer.append(chunk, n);
    }
    request->body = buffer.substr(0, length);
    buffer.erase(0, length);
    co_return request;
}

// Answers requests on `stream` until the peer closes or asks to close. `delay` is read before each answer.
template <class Stream>
awaitable<void> serveHttp1(Stream& stream, std::function<HttpResponse(const HttpRequest&)> handler,
                           std::function<std::chrono::milliseconds()> delay = {}) {
    std::string buffer;
    for (;;) {
        auto request = co_await readHttp1Request(stream, buffer);
        if (!request)
            co_return;
        HttpResponse response;
        try {
            response = handler(*request);
        } catch (const std::exception&) {
            response = HttpResponse::json(500, R"({"status":500,"data":{"message":"internal error"}})");
        }
        if (delay) {
            if (const auto d = delay(); d.count() > 0) {
                asio::steady_timer timer(co_await asio::this_coro::executor, d);
                co_await timer.async_wait(use_awaitable);
            }
        }
        const bool close = request->header("connection") == "close";
        const std::string out = serializeHttp1Response(response, close);
        boost::system::error_code ec;
        co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(use_awaitable, ec));
        if (ec || close)
            co_return;
    }
}

} // namespace solvane::devstack
