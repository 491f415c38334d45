#include "transport/h2_connection.h"

#include "transport/transport_error.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace solvane {

H2Connection::H2Connection(std::unique_ptr<QSslSocket> socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)),
      session_([this](int32_t streamId) { onRequestSent(streamId); },
               [this](int32_t streamId) { onStreamClosed(streamId); }) {
    connect(socket_.get(), &QIODevice::readyRead, this, &H2Connection::onReadyRead);
    connect(socket_.get(), &QAbstractSocket::disconnected, this,
            [this] { onSocketGone(QStringLiteral("Connection closed by peer")); });
    connect(socket_.get(), &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { onSocketGone(socket_->errorString()); });
    flush();
    if (socket_->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &H2Connection::onReadyRead);
}

H2Connection::~H2Connection() {
    socket_->disconnect(this);
    failAll(QStringLiteral("Connection closed"));
    socket_->abort();
}

bool H2Connection::isOpen() const {
    return !broken_ && !finishing_ && socket_->state() == QAbstractSocket::ConnectedState &&
           session_.isUsable();
}

QCoro::Task<HttpResponse> H2Connection::submit(HttpRequest request) {
    // The stream is opened by a plain function: a coroutine keeps every local of its body in its heap frame
    // for as long as it waits, and thousands of streams may be waiting at once.
    const Completion<HttpResponse> completion = openStream(std::move(request));
    co_return co_await completion;
}

Completion<HttpResponse> H2Connection::openStream(HttpRequest&& request) {
    if (!isOpen())
        throw RequestNotProcessedError(QStringLiteral("Connection is not open"));
    const bool wasActive = isActive();
    const int32_t id = session_.submit(request);
    H2ClientSession::Stream& stream = *session_.find(id);
    Completion<HttpResponse> completion = stream.completion;
    updateActive(wasActive);
    if (request.sendTimeout.count() > 0) {
        stream.sendDeadline = deadlines_.add(request.sendTimeout, [this, id, limit = request.sendTimeout] {
            const H2ClientSession::Stream* open = session_.find(id);
            if (open && !open->sent)
                cancelStream(
                    id, std::make_exception_ptr(SendTimeoutError(
                            QStringLiteral("Sending the request timed out after %1 ms").arg(limit.count()))));
        });
    }
    stream.receiveDeadline =
        deadlines_.add(request.receiveTimeout, [this, id, limit = request.receiveTimeout] {
            cancelStream(
                id, std::make_exception_ptr(TimeoutError(
                        QStringLiteral("Receiving the response timed out after %1 ms").arg(limit.count()))));
        });
    flushSoon();
    return completion;
}

void H2Connection::onRequestSent(int32_t streamId) {
    if (H2ClientSession::Stream* stream = session_.find(streamId))
        deadlines_.remove(std::exchange(stream->sendDeadline, 0));
}

void H2Connection::onStreamClosed(int32_t streamId) {
    // Completing the stream resumes its waiter; do it after nghttp2 has returned to us. One posted call
    // finishes every stream that closed meanwhile, in the order they closed.
    closedStreams_.push_back(streamId);
    if (closedStreams_.size() == 1)
        QMetaObject::invokeMethod(this, &H2Connection::finishClosedStreams, Qt::QueuedConnection);
}

void H2Connection::finishClosedStreams() {
    // A completion resumes a waiter, which may drop the last reference to this connection (deleted through
    // the event loop, so normally after this returns). Streams closing while this runs are finished here too.
    const QPointer<H2Connection> alive(this);
    for (size_t i = 0; i < closedStreams_.size(); ++i) {
        finishStream(closedStreams_[i]);
        if (!alive)
            return;
    }
    closedStreams_.clear();
}

void H2Connection::finishStream(int32_t streamId) {
    if (!session_.find(streamId))
        return;
    const bool wasActive = isActive();
    std::unique_ptr<H2ClientSession::Stream> stream = session_.take(streamId);
    forgetDeadlines(*stream);
    updateActive(wasActive);
    closeIfFinished();
    // Completing resumes the waiter, which may drop the last reference to this connection: do it last.
    H2ClientSession::complete(*stream);
}

void H2Connection::cancelStream(int32_t streamId, std::exception_ptr reason) {
    H2ClientSession::Stream* stream = session_.find(streamId);
    if (!stream)
        return;
    stream->failure = std::move(reason);
    session_.cancel(streamId);
    flush();
    finishStream(streamId);
}

void H2Connection::onReadyRead() {
    if (broken_)
        return;
    if (receive())
        flush();
}

bool H2Connection::receive() {
    const QByteArray data = socket_->readAll();
    if (data.isEmpty())
        return true;
    if (const auto error = session_.receive(data)) {
        onSocketGone(QStringLiteral("HTTP/2 protocol error: %1").arg(*error));
        return false;
    }
    return true;
}

void H2Connection::flush() {
    if (flushing_ || broken_)
        return;
    flushing_ = true;
    // Every frame waiting goes to the socket in one write, so the TLS layer seals them as few records
    // instead of one record per frame.
    QByteArray frames;
    const auto error = session_.send([&frames](QByteArrayView bytes) { frames.append(bytes); });
    flushing_ = false;
    if (!frames.isEmpty()) {
        socket_->write(frames);
        // Sealed and handed to the system now rather than on later turns of the event loop.
        socket_->flush();
    }
    if (error)
        onSocketGone(QStringLiteral("HTTP/2 framing error: %1").arg(*error));
}

void H2Connection::flushSoon() {
    // New streams go out together on the next turn of the event loop: a burst of calls, or the calls that
    // the streams finished in one read let through, then shares one write.
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushQueued_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

void H2Connection::onSocketGone(const QString& reason) {
    if (broken_)
        return;
    // Frames that arrived together with the close still count: a response may be complete in them.
    if (!receive())
        return;
    broken_ = true;
    failAll(reason);
}

void H2Connection::failAll(const QString& reason) {
    const bool wasActive = isActive();
    H2ClientSession::Streams streams = session_.takeAll();
    for (const auto& entry : streams)
        forgetDeadlines(*entry.second);
    if (wasActive)
        emit activeChanged(false);
    // Streams nghttp2 closed before the socket went keep their outcome; only the unfinished ones fail.
    // Completing resumes the waiters, which may drop the last reference to this connection: do it last.
    for (auto& [id, stream] : streams) {
        if (!stream->closed && !stream->headersSent)
            stream->failure = std::make_exception_ptr(RequestNotProcessedError(reason));
        else if (!stream->closed)
            stream->failure = std::make_exception_ptr(SocketError(reason));
        H2ClientSession::complete(*stream);
    }
}

void H2Connection::forgetDeadlines(const H2ClientSession::Stream& stream) {
    deadlines_.remove(stream.sendDeadline);
    deadlines_.remove(stream.receiveDeadline);
}

void H2Connection::updateActive(bool wasActive) {
    if (wasActive != isActive())
        emit activeChanged(isActive());
}

void H2Connection::finish() {
    if (finishing_)
        return;
    finishing_ = true;
    closeIfFinished();
}

void H2Connection::closeIfFinished() {
    if (finishing_ && !session_.hasStreams() && socket_->state() != QAbstractSocket::UnconnectedState) {
        if (!broken_) {
            session_.terminate();
            flush();
        }
        socket_->flush();
        socket_->disconnectFromHost();
    }
}

} // namespace solvane
