#pragma once

// The server side of one HTTP/2 connection over nghttp2. It does no I/O: the connection feeds received
// bytes to receive() and writes what takeOutput() returns. Requests are answered by the handler as soon as
// their last frame arrives.

#include "devstack/http_message.h"

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace solvane::devstack {

class H2ServerSession {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit H2ServerSession(Handler handler);
    ~H2ServerSession();
    H2ServerSession(const H2ServerSession&) = delete;
    H2ServerSession& operator=(const H2ServerSession&) = delete;

    // Feeds bytes from the peer; false when the peer broke the protocol (the connection should close).
    bool receive(const char* data, std::size_t size);
    // Everything nghttp2 wants to send now (the server SETTINGS first).
    std::string takeOutput();
    // False once both sides are done (GOAWAY exchanged or fatal error).
    bool alive() const;
    // Number of requests answered since the last call.
    int takeAnsweredCount();
    // Whether answers from now on come with a pushed resource (sent only where the client allows pushes).
    void setPushAnswers(bool push) { pushAnswers_ = push; }
    // How requests from now on are turned away without being handled (or not at all).
    enum class Refusal { None, RefusedStream, GoawayBelow };
    void setRefusal(Refusal refusal) { refusal_ = refusal; }
    // Number of PUSH_PROMISE frames handed to the output so far.
    int pushesSent() const { return pushesSent_; }
    // Queues GOAWAY (no error) naming the last stream received: the answers submitted are still sent.
    void terminate();

private:
    struct Stream {
        HttpRequest request;
        std::string responseBody;
        std::size_t offset = 0;
    };

    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame*, void*);
    static int onHeader(nghttp2_session*, const nghttp2_frame*, const std::uint8_t*, std::size_t,
                        const std::uint8_t*, std::size_t, std::uint8_t, void*);
    static int onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t, const std::uint8_t*, std::size_t,
                           void*);
    static int onFrameRecv(nghttp2_session*, const nghttp2_frame*, void*);
    static int onStreamClose(nghttp2_session*, std::int32_t, std::uint32_t, void*);
    static int onFrameSend(nghttp2_session*, const nghttp2_frame*, void*);
    static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t, std::uint32_t*,
                            nghttp2_data_source*, void*);

    void answer(std::int32_t streamId);
    void push(std::int32_t streamId, const HttpRequest& request);
    void submitResponse(std::int32_t streamId, Stream& stream, const HttpResponse& response);

    Handler handler_;
    nghttp2_session* session_ = nullptr;
    std::map<std::int32_t, Stream> streams_;
    int answered_ = 0;
    bool pushAnswers_ = false;
    Refusal refusal_ = Refusal::None;
    int pushesSent_ = 0;
};

} // namespace solvane::devstack
