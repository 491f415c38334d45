#pragma once

#include "infra/coro.h"
#include "transport/http_client.h"
#include "transport/transport_error.h"

#include <nghttp2/nghttp2.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace solvane {

// The service provably did not process the request: it was never handed to the socket, the server refused
// its stream (REFUSED_STREAM), or a GOAWAY's last stream id lies below it. Sending it again elsewhere cannot
// do anything twice.
class RequestNotProcessedError : public SocketError {
public:
    using SocketError::SocketError;
};

// The response's header list or body grew past its limit; the stream was reset, the connection stays.
class ResponseTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client side of one HTTP/2 connection without its socket: requests become streams, the peer's bytes are
// read into their responses (header list and body within their limits), and the frames to send come out as
// bytes. The owner carries the bytes both ways, keeps the time limits and finishes the streams the session
// reports closed. Pushed streams are refused.
class H2ClientSession {
public:
    struct Stream {
        bool headersSent = false; // the request's first frame has been handed out to be sent
        bool sent = false;        // the request's last frame has been handed out to be sent
        HttpResponse response;
        QByteArray requestBody;
        qsizetype bodyOffset = 0;
        QByteArray responseBody;
        qsizetype maxBodyBytes = 0;
        qsizetype headerBytes = 0;
        Completion<HttpResponse> completion;
        // Set once nghttp2 has closed the stream: its outcome is known even if the socket goes right after.
        bool closed = false;
        std::exception_ptr failure;
        // The owner's send and receive limits of the stream (ids of its deadline queue).
        quint64 sendDeadline = 0;
        quint64 receiveDeadline = 0;
    };
    using Streams = std::map<int32_t, std::unique_ptr<Stream>>;

    // `onSent` hears of each stream whose request has been handed out in full, `onClosed` of each stream
    // nghttp2 has closed. Both are called from within receive() and send(); a closed stream keeps its entry
    // until the owner takes it.
    H2ClientSession(std::function<void(int32_t)> onSent, std::function<void(int32_t)> onClosed);
    ~H2ClientSession();
    H2ClientSession(const H2ClientSession&) = delete;
    H2ClientSession& operator=(const H2ClientSession&) = delete;

    // Opens a stream for `request` and returns its id; throws RequestNotProcessedError when nghttp2 refuses a
    // new stream.
    int32_t submit(const HttpRequest& request);
    // Reads the peer's bytes into the streams; nghttp2's text of the error when they break HTTP/2.
    std::optional<QString> receive(QByteArrayView data);
    // Hands every pending frame to `write`, in order; nghttp2's text of the error when framing fails.
    std::optional<QString> send(const std::function<void(QByteArrayView)>& write);
    // Resets the stream with CANCEL (sent with the next frames).
    void cancel(int32_t streamId);
    // Ends the connection with GOAWAY (NO_ERROR), sent with the next frames.
    void terminate();
    // The peer has not ended the connection: nghttp2 still reads and allows new streams.
    bool isUsable() const;

    bool hasStreams() const { return !streams_.empty(); }
    Stream* find(int32_t streamId);
    // Removes the stream and hands it over; none for an unknown id.
    std::unique_ptr<Stream> take(int32_t streamId);
    Streams takeAll() { return std::exchange(streams_, {}); }

    // Delivers the stream's outcome to its completion: the failure, else the response with its body decoded
    // (JSON, else a JSON text string; absent when empty).
    static void complete(Stream& stream);

private:
    static ssize_t readBody(nghttp2_session*, int32_t streamId, uint8_t* buf, size_t length, uint32_t* flags,
                            nghttp2_data_source*, void* user);
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user);
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t flags, void* user);
    static int onDataChunk(nghttp2_session*, uint8_t flags, int32_t streamId, const uint8_t* data,
                           size_t length, void* user);
    static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user);
    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user);

    nghttp2_session* session_ = nullptr;
    Streams streams_;
    std::function<void(int32_t)> onSent_;
    std::function<void(int32_t)> onClosed_;
};

} // namespace solvane
