/*
 * Drives one HTTP/2 client connection through nghttp2 without touching a socket: receive takes
 * bytes from the peer and send hands out the bytes to write. submit stores a Stream under its id,
 * and the static callbacks, run by nghttp2 inside receive and send, find it there and fill in its
 * response or failure. onClosed_ then reports the end, after which take can remove the stream and
 * complete can settle it. submit, cancel and terminate only queue frames, so send has to follow
 * them, and receive as well, before anything reaches the peer.
 */
#include "transport/h2_client_session.h"

#include "transport/query_encoding.h"
#include "transport/transport_error.h"
#include "utils/peer_json.h"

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

// No body gives none, JSON gives its value, and other text becomes a JSON string: {"a":1} is an
// object, oops the string "oops". Going through QString replaces invalid UTF-8, which a JSON
// string could not be dumped with.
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

H2ClientSession::H2ClientSession(std::function<void(int32_t)> onSent, std::function<void(int32_t)> onClosed)
    : onSent_(std::move(onSent)), onClosed_(std::move(onClosed)) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &H2ClientSession::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2ClientSession::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2ClientSession::onDataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2ClientSession::onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &H2ClientSession::onFrameSent);
    // nghttp2 copies the callbacks, so the table is freed right after. The object itself becomes
    // the user pointer of the callbacks and has to keep its address while the session lives.
    nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 20},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kMaxHeaderListBytes)}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    // Stream 0 stands for the whole connection: its 16 MiB window covers sixteen streams with a
    // full 1 MiB window each.
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, 1 << 24);
}

H2ClientSession::~H2ClientSession() {
    nghttp2_session_del(session_);
}

int32_t H2ClientSession::submit(const HttpRequest& request) {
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
    // Pseudo-headers have to precede regular fields, so the caller's headers are appended after
    // them. Lowercase names are required by HTTP/2 and let the content-type test below match
    // "Content-Type".
    for (const auto& [name, value] : request.headers)
        fields.emplace_back(lowerCased(name), value);
    const bool hasBody = request.body.has_value();
    if (hasBody &&
        std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "content-type"; }))
        fields.emplace_back("content-type", "application/json");
    std::vector<nghttp2_nv> headers;
    headers.reserve(fields.size());
    // headers points into fields, so fields must not change from here until the submission.
    for (const auto& [name, value] : fields)
        headers.push_back(header(name, value));

    auto stream = std::make_unique<Stream>();
    stream->maxBodyBytes = request.maxResponseBytes;
    if (hasBody)
        stream->requestBody = QByteArray::fromStdString(request.body->dump());
    nghttp2_data_provider provider{};
    provider.read_callback = &H2ClientSession::readBody;

    // Without a provider nghttp2 ends the stream with the HEADERS frame; with one, readBody
    // supplies the DATA frames later, from inside send.
    const int32_t id = nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(),
                                              hasBody ? &provider : nullptr, stream.get());
    if (id < 0)
        throw RequestNotProcessedError(QStringLiteral("HTTP/2 request failed: %1").arg(nghttp2_strerror(id)));
    streams_.emplace(id, std::move(stream));
    return id;
}

std::optional<QString> H2ClientSession::receive(QByteArrayView data) {
    // nghttp2 stops short of the full input only when a callback pauses it, and none here does, so
    // the count matters just for its sign.
    const ssize_t consumed = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(data.data()),
                                                      static_cast<size_t>(data.size()));
    if (consumed < 0)
        return QString::fromLatin1(nghttp2_strerror(static_cast<int>(consumed)));
    return std::nullopt;
}

std::optional<QString> H2ClientSession::send(const std::function<void(QByteArrayView)>& write) {
    for (;;) {
        const uint8_t* data = nullptr;
        // Each call yields the next chunk, valid only until the following call, so write has to
        // use or copy it at once; 0 means nothing is left to send.
        const ssize_t length = nghttp2_session_mem_send(session_, &data);
        if (length < 0)
            return QString::fromLatin1(nghttp2_strerror(static_cast<int>(length)));
        if (length == 0)
            return std::nullopt;
        write(QByteArrayView(data, static_cast<qsizetype>(length)));
    }
}

// Queues the reset; the stream stays in streams_, and its later close arrives through
// onStreamClose with the CANCEL code.
void H2ClientSession::cancel(int32_t streamId) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_CANCEL);
}

void H2ClientSession::terminate() {
    nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
}

// A received GOAWAY or used-up stream ids rule out new requests even while open streams are still
// being answered.
bool H2ClientSession::isUsable() const {
    return nghttp2_session_want_read(session_) != 0 && nghttp2_session_check_request_allowed(session_) != 0;
}

H2ClientSession::Stream* H2ClientSession::find(int32_t streamId) {
    const auto it = streams_.find(streamId);
    return it == streams_.end() ? nullptr : it->second.get();
}

// Passes ownership to the caller. Callbacks that still arrive for the id find nothing and ignore
// it, except readBody, which makes nghttp2 reset the stream.
std::unique_ptr<H2ClientSession::Stream> H2ClientSession::take(int32_t streamId) {
    const auto it = streams_.find(streamId);
    if (it == streams_.end())
        return nullptr;
    std::unique_ptr<Stream> stream = std::move(it->second);
    streams_.erase(it);
    return stream;
}

// Call once per stream, since the response is moved out. A failure takes precedence over whatever
// part of the response has arrived.
void H2ClientSession::complete(Stream& stream) {
    if (stream.failure) {
        stream.completion.setError(stream.failure);
    } else {
        stream.response.body = decodeBody(stream.responseBody);
        stream.completion.setValue(std::move(stream.response));
    }
}

ssize_t H2ClientSession::readBody(nghttp2_session*, int32_t streamId, uint8_t* buf, size_t length,
                                  uint32_t* flags, nghttp2_data_source*, void* user) {
    Stream* stream = static_cast<H2ClientSession*>(user)->find(streamId);
    if (!stream)
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const auto remaining = static_cast<size_t>(stream->requestBody.size() - stream->bodyOffset);
    // nghttp2 asks for at most length bytes at a time: a 40000-byte body with a length of 16384
    // goes out as 16384, 16384 and 7232. The EOF flag accompanies the last bytes and ends the
    // stream.
    const size_t count = std::min(remaining, length);
    std::memcpy(buf, stream->requestBody.constData() + stream->bodyOffset, count);
    stream->bodyOffset += static_cast<qsizetype>(count);
    if (stream->bodyOffset >= stream->requestBody.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
}

int H2ClientSession::onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void*) {
    // A pushed stream is refused (reset) even from a peer that ignores our SETTINGS_ENABLE_PUSH of 0.
    return frame->hd.type == NGHTTP2_PUSH_PROMISE ? NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE : 0;
}

int H2ClientSession::onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                              size_t nameLength, const uint8_t* value, size_t valueLength, uint8_t,
                              void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS)
        return 0;
    Stream* stream = static_cast<H2ClientSession*>(user)->find(frame->hd.stream_id);
    if (!stream)
        return 0;
    // The total runs over all header blocks of the stream, trailers included: a 5-byte name with a
    // 10-byte value adds 47. Exactly 65536 still passes.
    stream->headerBytes += static_cast<qsizetype>(nameLength + valueLength + 32);
    if (stream->headerBytes > kMaxHeaderListBytes) {
        stream->failure = std::make_exception_ptr(ResponseTooLargeError(
            QStringLiteral("The response headers exceed %1 bytes").arg(kMaxHeaderListBytes).toStdString()));
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    const QByteArray headerName(reinterpret_cast<const char*>(name), static_cast<qsizetype>(nameLength));
    const QByteArray headerValue(reinterpret_cast<const char*>(value), static_cast<qsizetype>(valueLength));
    if (headerName == ":status")
        stream->response.status = headerValue.toInt();
    else
        stream->response.headers.append({headerName.toLower(), headerValue});
    return 0;
}

int H2ClientSession::onDataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data,
                                 size_t length, void* user) {
    Stream* stream = static_cast<H2ClientSession*>(user)->find(streamId);
    if (!stream || stream->failure)
        return 0;
    // Tested before appending, so responseBody never outgrows maxBodyBytes: with a limit of 100
    // and 90 bytes held, a chunk of 20 is refused and the 90 stay. Later chunks are dropped by the
    // failure test above.
    if (stream->responseBody.size() + static_cast<qsizetype>(length) > stream->maxBodyBytes) {
        stream->failure = std::make_exception_ptr(ResponseTooLargeError(
            QStringLiteral("The response body exceeds %1 bytes").arg(stream->maxBodyBytes).toStdString()));
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    stream->responseBody.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    return 0;
}

int H2ClientSession::onStreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user) {
    auto* self = static_cast<H2ClientSession*>(user);
    Stream* stream = self->find(streamId);
    if (!stream)
        return 0;
    stream->closed = true;
    // nghttp2 closes the streams above a GOAWAY's last stream id with REFUSED_STREAM as well.
    if (!stream->failure && errorCode == NGHTTP2_REFUSED_STREAM)
        stream->failure = std::make_exception_ptr(RequestNotProcessedError(
            QStringLiteral("HTTP/2 stream refused: %1").arg(nghttp2_http2_strerror(errorCode))));
    else if (!stream->failure && errorCode != NGHTTP2_NO_ERROR)
        stream->failure = std::make_exception_ptr(
            SocketError(QStringLiteral("HTTP/2 stream reset: %1").arg(nghttp2_http2_strerror(errorCode))));
    // The handler may take the stream out, so stream is not used after this call. It runs inside
    // nghttp2, which forbids receive, send or deleting the session from a callback.
    self->onClosed_(streamId);
    return 0;
}

int H2ClientSession::onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2ClientSession*>(user);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
        return 0;
    Stream* stream = self->find(frame->hd.stream_id);
    if (!stream)
        return 0;
    if (frame->hd.type == NGHTTP2_HEADERS)
        stream->headersSent = true;
    // END_STREAM sits on HEADERS for a request without a body and on the last DATA frame
    // otherwise, so onSent_ fires once per request.
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
        stream->sent = true;
        self->onSent_(frame->hd.stream_id);
    }
    return 0;
}

} // namespace solvane
