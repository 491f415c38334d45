#pragma once

#include "infra/coro.h"
#include "infra/deadline_queue.h"
#include "transport/h2_client_session.h"
#include "transport/http_client.h"

#include <QObject>
#include <QSslSocket>

#include <memory>
#include <vector>

namespace solvane {

// The request of a stream was not sent within its send time limit.
class SendTimeoutError : public TimeoutError {
public:
    using TimeoutError::TimeoutError;
};

// One HTTP/2 client connection over an established socket (TLS with ALPN "h2", or plain TCP): carries the
// bytes of its session (H2ClientSession) to and from the socket, keeps the time limits of the streams and
// reports when it becomes busy (open streams) or idle.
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
    bool isActive() const { return session_.hasStreams(); }
    // No new streams; the socket closes once the open streams have finished.
    void finish();

signals:
    void activeChanged(bool isActive);

private:
    Completion<HttpResponse> openStream(HttpRequest&& request);
    void onReadyRead();
    bool receive();
    void onSocketGone(const QString& reason);
    void flush();
    void flushSoon();
    void failAll(const QString& reason);
    void finishStream(int32_t streamId);
    void onRequestSent(int32_t streamId);
    void onStreamClosed(int32_t streamId);
    void finishClosedStreams();
    void cancelStream(int32_t streamId, std::exception_ptr reason);
    void updateActive(bool wasActive);
    void closeIfFinished();
    void forgetDeadlines(const H2ClientSession::Stream& stream);

    std::unique_ptr<QSslSocket> socket_;
    DeadlineQueue deadlines_;            // the send and receive limits of every stream, under one timer
    std::vector<int32_t> closedStreams_; // closed by nghttp2, waiting for finishClosedStreams
    H2ClientSession session_;
    bool flushing_ = false;
    bool flushQueued_ = false;
    bool broken_ = false;
    bool finishing_ = false;
};

} // namespace solvane
