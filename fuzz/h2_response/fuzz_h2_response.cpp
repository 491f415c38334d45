// The server's bytes of an HTTP/2 connection as the client reads them. A session with three requests open (a
// GET with a 4 KiB body limit, a POST with a body, a GET with a 16-byte body limit) receives the input after
// its first byte, in chunks of that byte's size (0: all at once), sending its own frames after each chunk as
// the connection does. Streams nghttp2 closes are finished after each chunk; the rest fail as when the socket
// goes. Every stream ends with a response within its limits or with one of the two typed failures.
#include "transport/h2_client_session.h"
#include "transport/transport_error.h"

#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using solvane::H2ClientSession;

constexpr qsizetype kMaxHeaderListBytes = 64 * 1024;

void fail(const char* what) {
    std::fprintf(stderr, "h2_response: %s\n", what);
    std::abort();
}

solvane::HttpRequest request(const char* method, const char* path, qsizetype maxResponseBytes) {
    solvane::HttpRequest request;
    request.method = method;
    request.url = QUrl(QStringLiteral("https://account.solvane.test") + QLatin1String(path));
    request.maxResponseBytes = maxResponseBytes;
    return request;
}

// Delivers the stream's outcome and checks it.
void finish(H2ClientSession::Stream& stream) {
    if (stream.responseBody.size() > stream.maxBodyBytes)
        fail("a body grew past its limit");
    H2ClientSession::complete(stream);
    auto outcome = stream.completion.operator co_await();
    if (!outcome.await_ready())
        fail("a finished stream has no outcome");
    try {
        const solvane::HttpResponse response = outcome.await_resume();
        if (stream.headerBytes > kMaxHeaderListBytes)
            fail("a header list past its limit was delivered");
        if (stream.responseBody.isEmpty() != !response.body.has_value())
            fail("the body and its decoded form disagree");
    } catch (const solvane::ResponseTooLargeError&) {
    } catch (const solvane::SocketError&) {
    } catch (...) {
        fail("an untyped failure");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::vector<int32_t> closed;
    H2ClientSession session([](int32_t) {}, [&closed](int32_t streamId) { closed.push_back(streamId); });
    const auto sendAll = [&session] { return !session.send([](QByteArrayView) {}); };

    session.submit(request("GET", "/api/v1/user/bootstrap", 4096));
    auto post = request("POST", "/short/login", qsizetype(64) * 1024);
    post.body = nlohmann::ordered_json{{"email", "a@solvane.test"}, {"password", "x"}};
    session.submit(post);
    session.submit(request("GET", "/healthz", 16));
    if (!sendAll())
        fail("the client's own frames do not go out");

    const std::size_t chunk = data[0] == 0 ? size : data[0];
    bool broken = false;
    for (std::size_t offset = 1; offset < size && !broken; offset += chunk) {
        const std::size_t length = std::min(chunk, size - offset);
        broken = session.receive(QByteArrayView(data + offset, static_cast<qsizetype>(length))).has_value() ||
                 !sendAll();
        for (const int32_t streamId : std::exchange(closed, {})) {
            const auto stream = session.take(streamId);
            if (!stream)
                fail("a closed stream was reported twice or never opened");
            finish(*stream);
        }
    }
    for (auto& [id, stream] : session.takeAll()) {
        if (!stream->closed)
            stream->failure =
                std::make_exception_ptr(solvane::SocketError(QStringLiteral("connection closed")));
        finish(*stream);
    }
    return 0;
}
