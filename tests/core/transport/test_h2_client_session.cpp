// The client's HTTP/2 session against an nghttp2 server session in the same process: bytes go back and forth
// in memory, no socket.
#include "transport/h2_client_session.h"
#include "transport/transport_error.h"

#include <nghttp2/nghttp2.h>

#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

using namespace solvane;

namespace {

// The result only points at the name and value. With NGHTTP2_NV_FLAG_NONE nghttp2 copies them when
// a response is submitted, and lower-cases the names, so they have to live until that call and no
// longer.
nghttp2_nv field(const char* name, const std::string& value) {
    return {reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
            reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), std::strlen(name), value.size(),
            NGHTTP2_NV_FLAG_NONE};
}

// The service's side: answers the streams the client opened, as the test tells it.
class Server {
public:
    Server() {
        // The callbacks stay empty because the test moves the bytes itself through read() and
        // written(). nghttp2 copies the set into the session, so it can be deleted straight away.
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_server_new(&session_, callbacks, nullptr);
        nghttp2_session_callbacks_del(callbacks);
        // HTTP/2 requires SETTINGS as the first frame from a server. It is queued here and leaves
        // with the first written().
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    }
    ~Server() { nghttp2_session_del(session_); }

    void read(QByteArrayView bytes) {
        // A negative result is a protocol or memory error; otherwise it is the number of bytes
        // consumed.
        ASSERT_GE(nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<size_t>(bytes.size())),
                  0);
    }
    QByteArray written() {
        QByteArray out;
        for (;;) {
            const uint8_t* data = nullptr;
            // Each call returns one piece of output, and its memory is valid only until the next
            // call, so it is appended at once. Zero means that nothing is left to send.
            const ssize_t length = nghttp2_session_mem_send(session_, &data);
            if (length <= 0)
                return out;
            out.append(reinterpret_cast<const char*>(data), length);
        }
    }

    void respond(int32_t streamId, const std::string& status, const std::string& body,
                 const std::vector<std::pair<const char*, std::string>>& headers = {}) {
        // ":status" goes in first because HTTP/2 wants pseudo-header fields before the ordinary
        // ones.
        std::vector<nghttp2_nv> fields{field(":status", status)};
        for (const auto& [name, value] : headers)
            fields.push_back(field(name, value));
        // Without a data provider the header frame itself ends the stream, so the client sees a
        // response with no body at all.
        if (body.empty()) {
            nghttp2_submit_response(session_, streamId, fields.data(), fields.size(), nullptr);
            return;
        }
        // nghttp2 reads the body later, while written() runs, when the caller's string may be
        // gone. The copy in the list stays at its address when more bodies are added.
        std::string& pending = bodies_.emplace_back(body);
        nghttp2_data_provider provider{};
        provider.source.ptr = &pending;
        // Called as often as needed: it hands out at most `length` bytes, removes them from the
        // stored body and sets the EOF flag together with the last piece.
        provider.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                                    nghttp2_data_source* source, void*) -> ssize_t {
            auto& rest = *static_cast<std::string*>(source->ptr);
            const size_t count = std::min(length, rest.size());
            std::memcpy(buf, rest.data(), count);
            rest.erase(0, count);
            if (rest.empty())
                *flags |= NGHTTP2_DATA_FLAG_EOF;
            return static_cast<ssize_t>(count);
        };
        nghttp2_submit_response(session_, streamId, fields.data(), fields.size(), &provider);
    }
    void reset(int32_t streamId, uint32_t code) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId, code);
    }
    void goAway(int32_t lastStreamId) {
        nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, lastStreamId, NGHTTP2_NO_ERROR, nullptr, 0);
    }

private:
    nghttp2_session* session_ = nullptr;
    std::list<std::string> bodies_; // stable addresses for the data providers
};

class H2ClientSessionTest : public testing::Test {
protected:
    // The second callback notes the id of every stream the client reports as closed, and
    // finished() looks the stream up there.
    H2ClientSession client{[](int32_t) {}, [this](int32_t streamId) { closed.push_back(streamId); }};
    Server server;
    std::vector<int32_t> closed;

    // Only queues the request; nothing reaches the server before exchange(). Ids of client streams
    // are odd and rise, so three calls on a new session give 1, 3 and 5.
    int32_t open(const char* path, qsizetype maxResponseBytes = 1024) {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://account.solvane.test") + QLatin1String(path));
        request.maxResponseBytes = maxResponseBytes;
        return client.submit(request);
    }

    // Carries the bytes both ways until neither side has more to say.
    void exchange() {
        // One round may cause answers such as acknowledgements, so it repeats until a round moves
        // no bytes in either direction. The limit of 16 turns an endless exchange into a failure
        // instead of a hang.
        for (int round = 0; round < 16; ++round) {
            QByteArray toServer;
            ASSERT_FALSE(client.send([&toServer](QByteArrayView bytes) { toServer.append(bytes); }));
            server.read(toServer);
            const QByteArray toClient = server.written();
            if (toServer.isEmpty() && toClient.isEmpty())
                return;
            ASSERT_FALSE(client.receive(toClient));
        }
        FAIL() << "the sessions keep talking";
    }

    // Takes the closed stream and delivers its outcome.
    Completion<HttpResponse> finished(int32_t streamId) {
        EXPECT_NE(std::find(closed.begin(), closed.end(), streamId), closed.end());
        const auto stream = client.take(streamId);
        EXPECT_TRUE(stream);
        if (!stream)
            return {};
        // take() only removes the stream from the session. Its completion gets a result or an
        // error here, and response() and failure() need that to have happened.
        H2ClientSession::complete(*stream);
        return stream->completion;
    }

    template <class Error> static std::string failure(const Completion<HttpResponse>& completion) {
        // The completion is read by hand, without a coroutine: await_resume() may be called
        // directly only because the outcome is already there, which await_ready() confirms. An
        // exception of another type is not caught and fails the test.
        auto outcome = completion.operator co_await();
        EXPECT_TRUE(outcome.await_ready());
        try {
            (void)outcome.await_resume();
        } catch (const Error& error) {
            return error.what();
        }
        ADD_FAILURE() << "the stream did not fail as expected";
        return {};
    }

    static HttpResponse response(const Completion<HttpResponse>& completion) {
        auto outcome = completion.operator co_await();
        EXPECT_TRUE(outcome.await_ready());
        // Throws if the stream failed, so a test that expects an answer fails with that error.
        return outcome.await_resume();
    }
};

} // namespace

TEST_F(H2ClientSessionTest, AnswersAreReadWithLowerCaseHeadersAndTheirBodiesDecoded) {
    // The three requests are open at the same time on one session, so their answers also have to
    // be kept apart by stream.
    const int32_t json = open("/ck");
    const int32_t text = open("/healthz");
    const int32_t empty = open("/empty");
    exchange();
    server.respond(json, "200", R"({"status":200,"data":{"is_login":true}})",
                   {{"X-Server-Time", "1767225600"}});
    server.respond(text, "503", "down for maintenance");
    server.respond(empty, "204", "");
    exchange();

    const HttpResponse first = response(finished(json));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("x-server-time"), QByteArray("1767225600"));
    EXPECT_EQ(first.body, nlohmann::ordered_json::parse(R"({"status":200,"data":{"is_login":true}})"));
    const HttpResponse second = response(finished(text));
    EXPECT_EQ(second.status, 503);
    // A body that is not JSON is kept as a JSON string, so an error page in plain text can still
    // be read.
    EXPECT_EQ(second.body, nlohmann::ordered_json("down for maintenance"));
    const HttpResponse third = response(finished(empty));
    EXPECT_EQ(third.status, 204);
    EXPECT_FALSE(third.body);
    // finished() took the three streams out, so the session must hold none.
    EXPECT_FALSE(client.hasStreams());
}

TEST_F(H2ClientSessionTest, ABodyOverItsLimitFailsItsOwnStreamOnly) {
    const int32_t small = open("/small", 16);
    const int32_t large = open("/large", 64);
    exchange();
    // This body is 37 bytes against a limit of 16. The other is 11 bytes with a limit of 64 and
    // must arrive whole although its neighbour failed.
    server.respond(small, "200", R"({"padding":"more than sixteen bytes"})");
    server.respond(large, "200", R"({"ok":true})");
    exchange();

    EXPECT_EQ(failure<ResponseTooLargeError>(finished(small)), "The response body exceeds 16 bytes");
    EXPECT_EQ(response(finished(large)).body, nlohmann::ordered_json::parse(R"({"ok":true})"));
    EXPECT_TRUE(client.isUsable());
}

TEST_F(H2ClientSessionTest, AResetFailsItsStreamAndAGoawayRefusesTheStreamsPastItsLastOne) {
    const int32_t reset = open("/reset");
    const int32_t answered = open("/answered");
    const int32_t refused = open("/refused");
    exchange();
    server.reset(reset, NGHTTP2_INTERNAL_ERROR);
    server.respond(answered, "200", "{}");
    // The ids are 1, 3 and 5, and the GOAWAY names 3 as the last stream: the answer on 3 still
    // counts, while 5 is refused.
    server.goAway(answered);
    exchange();

    EXPECT_EQ(failure<SocketError>(finished(reset)), "HTTP/2 stream reset: INTERNAL_ERROR");
    EXPECT_EQ(response(finished(answered)).status, 200);
    // Past the GOAWAY's last stream the service provably did not act on the request.
    EXPECT_EQ(failure<RequestNotProcessedError>(finished(refused)), "HTTP/2 stream refused: REFUSED_STREAM");
    // After a GOAWAY the session takes no new requests, unlike after a body over its limit, which
    // leaves it usable.
    EXPECT_FALSE(client.isUsable());
}
