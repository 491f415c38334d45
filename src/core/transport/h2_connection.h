#pragma once

#include "infra/coro.h"
#include "infra/deadline_queue.h"
#include "transport/http_client.h"
#include "transport/transport_error.h"

#include <nghttp2/nghttp2.h>

#include <QObject>
#include <QSslSocket>

#include <map>
#include <memory>
#include <vector>

namespace solvane {

// The request of a stream was not sent within its send time limit.
class SendTimeoutError : public TimeoutError {
public:
    using TimeoutError::TimeoutError;
};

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

// One HTTP/2 client connection over an established socket (TLS with ALPN "h2", or plain TCP). It frames
// requests as streams with nghttp2 and reports when it becomes busy (open streams) or idle.
class H2Connection : public QObject {
    Q_OBJECT
public:
    H2Connection(std::unique_ptr<QSslSocket> socket, QObject* parent = nullptr);
    ~H2Connection() override;

    // Sends one request on a new stream; completes with the response or fails with SocketError (connection
    // level failure; RequestNotProcessedError when the service cannot have acted on it), SendTimeoutError
    // (request not sent in time), TimeoutError (no complete response in time) or ResponseTooLargeError
    // (header list or body over their limits). Pushed streams are refused.
    QCoro::Task<HttpResponse> submit(HttpRequest request);

    bool isOpen() const;
    bool isActive() const { return !streams_.empty(); }
    // No new streams; the socket closes once the open streams have finished.
    void finish();

signals:
    void activeChanged(bool isActive);

private:
    struct Stream {
        bool headersSent = false; // the request's first frame has been handed to the socket
        bool sent = false;        // the request's last frame has been handed to the socket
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
        DeadlineQueue::Id sendDeadline = 0;
        DeadlineQueue::Id receiveDeadline = 0;
    };

    static ssize_t readBody(nghttp2_session*, int32_t streamId, uint8_t* buf, size_t length, uint32_t* flags,
                            nghttp2_data_source*, void* user);
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user);
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t flags, void* user);
    static int onDataChunk(nghttp2_session*, uint8_t flags, int32_t streamId, const uint8_t* data,
                           size_t length, void* user);
    static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user);
    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user);

    Completion<HttpResponse> openStream(HttpRequest&& request);
    void onReadyRead();
    bool receive();
    void onSocketGone(const QString& reason);
    void flush();
    void failAll(const QString& reason);
    void finishStream(int32_t streamId);
    void finishClosedStreams();
    static void complete(Stream& stream);
    void cancelStream(int32_t streamId, std::exception_ptr reason);
    void updateActive(bool wasActive);
    void closeIfFinished();
    void forgetDeadlines(const Stream& stream);

    std::unique_ptr<QSslSocket> socket_;
    nghttp2_session* session_ = nullptr;
    std::map<int32_t, std::unique_ptr<Stream>> streams_;
    std::vector<int32_t> closedStreams_; // closed by nghttp2, waiting for finishClosedStreams
    DeadlineQueue deadlines_;            // the send and receive limits of every stream, under one timer
    bool flushing_ = false;
    bool broken_ = false;
    bool finishing_ = false;
};

} // namespace solvane
