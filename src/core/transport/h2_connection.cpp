#include "transport/h2_connection.h"

#include "transport/query_encoding.h"
#include "transport/transport_error.h"
#include "utils/peer_json.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace solvane {

namespace {

nghttp2_nv header(const QByteArray& name, const QByteArray& value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.constData())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.constData())),
                      static_cast<size_t>(name.size()), static_cast<size_t>(value.size()),
                      NGHTTP2_NV_FLAG_NONE};
}

QByteArray lowerCased(const QByteArray& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ? name.toLower()
                                                                                              : name;
}

std::optional<nlohmann::ordered_json> decodeBody(const QByteArray& body) {
    if (body.isEmpty())
        return std::nullopt;
    auto parsed = parsePeerJson(body);
    if (!parsed.is_discarded())
        return parsed;
    return nlohmann::ordered_json(QString::fromUtf8(body).toStdString());
}

// The most header bytes (names, values and 32 bytes per field, as HTTP/2 counts them) a response may carry.
constexpr qsizetype kMaxHeaderListBytes = 64 * 1024;

} // namespace

H2Connection::H2Connection(std::unique_ptr<QSslSocket> socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &H2Connection::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Connection::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Connection::onDataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Connection::onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &H2Connection::onFrameSent);
    nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 20},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kMaxHeaderListBytes)}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, 1 << 24);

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
    nghttp2_session_del(session_);
    socket_->abort();
}

bool H2Connection::isOpen() const {
    return !broken_ && !finishing_ && socket_->state() == QAbstractSocket::ConnectedState &&
           nghttp2_session_want_read(session_) != 0 && nghttp2_session_check_request_allowed(session_) != 0;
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
    QByteArray path = request.url.path(QUrl::FullyEncoded).toUtf8();
    if (!path.startsWith('/'))
        path.prepend('/');
    if (!request.query.isEmpty())
        path += '?' + encodeQuery(request.query);
    const QByteArray method = request.method.toUpper();
    const QByteArray scheme = request.url.scheme().toLatin1();
    const QByteArray authority = request.url.host().toUtf8();
    // Name/value texts live in `fields` until nghttp2 has copied them in nghttp2_submit_request.
    std::vector<std::pair<QByteArray, QByteArray>> fields = {
        {":method", method}, {":path", path}, {":scheme", scheme}, {":authority", authority}};
    for (const auto& [name, value] : request.headers)
        fields.emplace_back(lowerCased(name), value);
    const bool hasBody = request.body.has_value();
    if (hasBody &&
        std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "content-type"; }))
        fields.emplace_back("content-type", "application/json");
    std::vector<nghttp2_nv> headers;
    headers.reserve(fields.size());
    for (const auto& [name, value] : fields)
        headers.push_back(header(name, value));

    auto stream = std::make_unique<Stream>();
    stream->maxBodyBytes = request.maxResponseBytes;
    if (hasBody)
        stream->requestBody = QByteArray::fromStdString(request.body->dump());
    nghttp2_data_provider provider{};
    provider.read_callback = &H2Connection::readBody;

    Stream* raw = stream.get();
    const int32_t id = nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(),
                                              hasBody ? &provider : nullptr, raw);
    if (id < 0)
        throw RequestNotProcessedError(QStringLiteral("HTTP/2 request failed: %1").arg(nghttp2_strerror(id)));
    const bool wasActive = isActive();
    Completion<HttpResponse> completion = raw->completion;
    streams_.emplace(id, std::move(stream));
    updateActive(wasActive);
    if (request.sendTimeout.count() > 0) {
        raw->sendDeadline = deadlines_.add(request.sendTimeout, [this, id, limit = request.sendTimeout] {
            const auto it = streams_.find(id);
            if (it != streams_.end() && !it->second->sent)
                cancelStream(
                    id, std::make_exception_ptr(SendTimeoutError(
                            QStringLiteral("Sending the request timed out after %1 ms").arg(limit.count()))));
        });
    }
    raw->receiveDeadline = deadlines_.add(request.receiveTimeout, [this, id, limit = request.receiveTimeout] {
        cancelStream(id,
                     std::make_exception_ptr(TimeoutError(
                         QStringLiteral("Receiving the response timed out after %1 ms").arg(limit.count()))));
    });
    flush();
    return completion;
}

ssize_t H2Connection::readBody(nghttp2_session*, int32_t streamId, uint8_t* buf, size_t length,
                               uint32_t* flags, nghttp2_data_source*, void* user) {
    auto* self = static_cast<H2Connection*>(user);
    const auto it = self->streams_.find(streamId);
    if (it == self->streams_.end())
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    Stream& stream = *it->second;
    const auto remaining = static_cast<size_t>(stream.requestBody.size() - stream.bodyOffset);
    const size_t count = std::min(remaining, length);
    std::memcpy(buf, stream.requestBody.constData() + stream.bodyOffset, count);
    stream.bodyOffset += static_cast<qsizetype>(count);
    if (stream.bodyOffset >= stream.requestBody.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
}

int H2Connection::onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void*) {
    // A pushed stream is refused (reset) even from a peer that ignores our SETTINGS_ENABLE_PUSH of 0.
    return frame->hd.type == NGHTTP2_PUSH_PROMISE ? NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE : 0;
}

int H2Connection::onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                           size_t nameLength, const uint8_t* value, size_t valueLength, uint8_t, void* user) {
    auto* self = static_cast<H2Connection*>(user);
    if (frame->hd.type != NGHTTP2_HEADERS)
        return 0;
    const auto it = self->streams_.find(frame->hd.stream_id);
    if (it == self->streams_.end())
        return 0;
    Stream& stream = *it->second;
    stream.headerBytes += static_cast<qsizetype>(nameLength + valueLength + 32);
    if (stream.headerBytes > kMaxHeaderListBytes) {
        stream.failure = std::make_exception_ptr(ResponseTooLargeError(
            QStringLiteral("The response headers exceed %1 bytes").arg(kMaxHeaderListBytes).toStdString()));
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    const QByteArray headerName(reinterpret_cast<const char*>(name), static_cast<qsizetype>(nameLength));
    const QByteArray headerValue(reinterpret_cast<const char*>(value), static_cast<qsizetype>(valueLength));
    if (headerName == ":status")
        it->second->response.status = headerValue.toInt();
    else
        it->second->response.headers.append({headerName.toLower(), headerValue});
    return 0;
}

int H2Connection::onDataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length,
                              void* user) {
    auto* self = static_cast<H2Connection*>(user);
    const auto it = self->streams_.find(streamId);
    if (it == self->streams_.end() || it->second->failure)
        return 0;
    Stream& stream = *it->second;
    if (stream.responseBody.size() + static_cast<qsizetype>(length) > stream.maxBodyBytes) {
        stream.failure = std::make_exception_ptr(ResponseTooLargeError(
            QStringLiteral("The response body exceeds %1 bytes").arg(stream.maxBodyBytes).toStdString()));
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    stream.responseBody.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    return 0;
}

int H2Connection::onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user) {
    auto* self = static_cast<H2Connection*>(user);
    const auto it = self->streams_.find(streamId);
    if (it == self->streams_.end())
        return 0;
    Stream& stream = *it->second;
    stream.closed = true;
    // nghttp2 closes the streams above a GOAWAY's last stream id with REFUSED_STREAM as well.
    if (!stream.failure && errorCode == NGHTTP2_REFUSED_STREAM)
        stream.failure = std::make_exception_ptr(RequestNotProcessedError(
            QStringLiteral("HTTP/2 stream refused: %1").arg(nghttp2_http2_strerror(errorCode))));
    else if (!stream.failure && errorCode != NGHTTP2_NO_ERROR)
        stream.failure = std::make_exception_ptr(
            SocketError(QStringLiteral("HTTP/2 stream reset: %1").arg(nghttp2_http2_strerror(errorCode))));
    // Completing the stream resumes its waiter; do it after nghttp2 has returned to us. One posted call
    // finishes every stream that closed meanwhile, in the order they closed.
    self->closedStreams_.push_back(streamId);
    if (self->closedStreams_.size() == 1)
        QMetaObject::invokeMethod(self, &H2Connection::finishClosedStreams, Qt::QueuedConnection);
    return 0;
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
    const auto it = streams_.find(streamId);
    if (it == streams_.end())
        return;
    const bool wasActive = isActive();
    std::unique_ptr<Stream> stream = std::move(it->second);
    streams_.erase(it);
    forgetDeadlines(*stream);
    updateActive(wasActive);
    closeIfFinished();
    // Completing resumes the waiter, which may drop the last reference to this connection: do it last.
    complete(*stream);
}

void H2Connection::complete(Stream& stream) {
    if (stream.failure) {
        stream.completion.setError(stream.failure);
    } else {
        stream.response.body = decodeBody(stream.responseBody);
        stream.completion.setValue(std::move(stream.response));
    }
}

int H2Connection::onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2Connection*>(user);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
        return 0;
    const auto it = self->streams_.find(frame->hd.stream_id);
    if (it == self->streams_.end())
        return 0;
    Stream& stream = *it->second;
    if (frame->hd.type == NGHTTP2_HEADERS)
        stream.headersSent = true;
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
        stream.sent = true;
        self->deadlines_.remove(std::exchange(stream.sendDeadline, 0));
    }
    return 0;
}

void H2Connection::cancelStream(int32_t streamId, std::exception_ptr reason) {
    const auto it = streams_.find(streamId);
    if (it == streams_.end())
        return;
    it->second->failure = std::move(reason);
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_CANCEL);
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
    const ssize_t consumed = nghttp2_session_mem_recv(
        session_, reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    if (consumed < 0) {
        onSocketGone(
            QStringLiteral("HTTP/2 protocol error: %1").arg(nghttp2_strerror(static_cast<int>(consumed))));
        return false;
    }
    return true;
}

void H2Connection::flush() {
    if (flushing_ || broken_)
        return;
    flushing_ = true;
    for (;;) {
        const uint8_t* data = nullptr;
        const ssize_t length = nghttp2_session_mem_send(session_, &data);
        if (length < 0) {
            flushing_ = false;
            onSocketGone(
                QStringLiteral("HTTP/2 framing error: %1").arg(nghttp2_strerror(static_cast<int>(length))));
            return;
        }
        if (length == 0)
            break;
        socket_->write(reinterpret_cast<const char*>(data), length);
    }
    flushing_ = false;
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
    auto streams = std::exchange(streams_, {});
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
        complete(*stream);
    }
}

void H2Connection::forgetDeadlines(const Stream& stream) {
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
    if (finishing_ && streams_.empty() && socket_->state() != QAbstractSocket::UnconnectedState) {
        if (!broken_) {
            nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
            flush();
        }
        socket_->flush();
        socket_->disconnectFromHost();
    }
}

} // namespace solvane
