/*
 * Serves HTTP/2 without touching a socket: the caller feeds received bytes to receive and sends
 * whatever takeOutput returns. Inside receive, nghttp2 calls the static callbacks, which gather
 * each request in streams_ and run the handler once the request has ended. Answers are only queued
 * at that point, so takeOutput must be called after receive, and also after construction and
 * terminate. The refusal and push settings change how answer treats a finished request.
 */
#include "devstack/h2_server_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace solvane::devstack {
namespace {

constexpr std::size_t kMaxRequestBody = 1 << 20;

// Only pointers are stored, so both strings must live until the submit call that uses the field,
// where nghttp2 makes its own copy.
nghttp2_nv header(const std::string& name, const std::string& value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
}

} // namespace

H2ServerSession::H2ServerSession(Handler handler) : handler_(std::move(handler)) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &H2ServerSession::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2ServerSession::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2ServerSession::onDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &H2ServerSession::onFrameRecv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2ServerSession::onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &H2ServerSession::onFrameSend);
    // this is handed to every callback as user data, so the object must stay at the same address
    // while the session lives.
    const int rv = nghttp2_session_server_new(&session_, callbacks, this);
    // The session has its own copy of the callback table, so it can be freed now, ahead of the
    // check, which keeps the throw from leaking it.
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0)
        throw std::runtime_error("nghttp2 server session creation failed");
    // A server must open with a SETTINGS frame. This queues it, and the first takeOutput call
    // delivers it.
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
}

H2ServerSession::~H2ServerSession() {
    nghttp2_session_del(session_);
}

// Complete requests are answered during this call, so the handler runs before it returns. False
// means that nghttp2 reported an error or stopped before the end of the data.
bool H2ServerSession::receive(const char* data, std::size_t size) {
    const ssize_t rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), size);
    return rv >= 0 && static_cast<std::size_t>(rv) == size;
}

std::string H2ServerSession::takeOutput() {
    std::string out;
    for (;;) {
        const std::uint8_t* chunk = nullptr;
        // The chunk belongs to nghttp2 and is valid only until the next send call, so it is copied
        // out at once. Zero means nothing is left to send, and a negative value also ends the
        // loop.
        const ssize_t n = nghttp2_session_mem_send(session_, &chunk);
        if (n <= 0)
            break;
        out.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    }
    return out;
}

// Turns false once the session wants neither to read nor to write, for example when a GOAWAY is
// out and the last stream has closed.
bool H2ServerSession::alive() const {
    return nghttp2_session_want_read(session_) != 0 || nghttp2_session_want_write(session_) != 0;
}

// Returns the answers given since the previous call and sets the counter back to zero. Refused
// requests are not counted.
int H2ServerSession::takeAnsweredCount() {
    return std::exchange(answered_, 0);
}

// The GOAWAY names the last stream processed, so the client knows that requests on higher streams
// can be repeated on a new connection.
void H2ServerSession::terminate() {
    // Unlike nghttp2_session_terminate_session, the answers already submitted are still sent.
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
}

// Counts promises when they are really sent. One that was queued but never went out does not
// count.
int H2ServerSession::onFrameSend(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_PUSH_PROMISE)
        ++static_cast<H2ServerSession*>(user)->pushesSent_;
    return 0;
}

int H2ServerSession::onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2ServerSession*>(user);
    // Only the header block that opens a request creates an entry. Trailers arrive as HEADERS as
    // well, but belong to the existing one.
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
        self->streams_[frame->hd.stream_id];
    return 0;
}

int H2ServerSession::onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                              std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                              std::uint8_t, void* user) {
    auto* self = static_cast<H2ServerSession*>(user);
    const auto it = self->streams_.find(frame->hd.stream_id);
    if (it == self->streams_.end())
        return 0;
    const std::string n(reinterpret_cast<const char*>(name), nameLength);
    std::string v(reinterpret_cast<const char*>(value), valueLength);
    HttpRequest& request = it->second.request;
    if (n == ":method")
        request.method = std::move(v);
    else if (n == ":path")
        request.target = std::move(v);
    else if (n == ":authority")
        request.authority = std::move(v);
    else if (!n.empty() && n[0] != ':')
        request.headers[n] = std::move(v);
    return 0;
}

int H2ServerSession::onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t streamId,
                                 const std::uint8_t* data, std::size_t length, void* user) {
    auto* self = static_cast<H2ServerSession*>(user);
    const auto it = self->streams_.find(streamId);
    if (it == self->streams_.end())
        return 0;
    // The size is checked before appending, so the stored body never exceeds 1048576 bytes. A body
    // of exactly that size still fits.
    if (it->second.request.body.size() + length > kMaxRequestBody)
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    it->second.request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
}

int H2ServerSession::onFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2ServerSession*>(user);
    // A request without a body ends with its HEADERS frame, one with a body usually with its last
    // DATA frame, so both types are checked for the end flag.
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0 && self->streams_.count(frame->hd.stream_id) != 0)
        self->answer(frame->hd.stream_id);
    return 0;
}

// The entry has to last until this point, because a queued response body is read from it piece by
// piece.
int H2ServerSession::onStreamClose(nghttp2_session*, std::int32_t streamId, std::uint32_t, void* user) {
    static_cast<H2ServerSession*>(user)->streams_.erase(streamId);
    return 0;
}

// Called repeatedly as flow control allows. With a buffer of 16384, a body of 20000 bytes goes out
// as 16384 and then 3616, and the second call sets the EOF flag that ends the stream.
ssize_t H2ServerSession::readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                                  std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto* stream = static_cast<Stream*>(source->ptr);
    const std::size_t n = std::min(length, stream->responseBody.size() - stream->offset);
    std::memcpy(buffer, stream->responseBody.data() + stream->offset, n);
    stream->offset += n;
    if (stream->offset == stream->responseBody.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

void H2ServerSession::answer(std::int32_t streamId) {
    // REFUSED_STREAM tells the client that the request was not processed and may be retried. The
    // handler does not run.
    if (refusal_ == Refusal::RefusedStream) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_REFUSED_STREAM);
        return;
    }
    if (refusal_ == Refusal::GoawayBelow) {
        // Client streams are odd: the one before this is two lower.
        nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, std::max(0, streamId - 2), NGHTTP2_NO_ERROR,
                              nullptr, 0);
        return;
    }
    Stream& stream = streams_[streamId];
    HttpResponse response;
    // This runs inside an nghttp2 callback, and an exception must not unwind through C code, so a
    // failing handler becomes a 500 answer.
    try {
        response = handler_(stream.request);
    } catch (const std::exception&) {
        response = HttpResponse::json(500, R"({"status":500,"data":{"message":"internal error"}})");
    }
    ++answered_;
    // The promise travels on the request's own stream, so it is queued before the response that
    // ends that stream. push adds an entry to streams_ while stream is still in use, so the
    // container must keep references valid on insertion.
    if (pushAnswers_)
        push(streamId, stream.request);
    submitResponse(streamId, stream, response);
}

void H2ServerSession::push(std::int32_t streamId, const HttpRequest& request) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {":method", "GET"}, {":path", "/pushed"}, {":scheme", "https"}, {":authority", request.authority}};
    std::vector<nghttp2_nv> nva;
    for (const auto& [name, value] : fields)
        nva.push_back(header(name, value));
    // Fails with NGHTTP2_ERR_PUSH_DISABLED when the client's SETTINGS_ENABLE_PUSH is 0.
    const std::int32_t promised =
        nghttp2_submit_push_promise(session_, NGHTTP2_FLAG_NONE, streamId, nva.data(), nva.size(), nullptr);
    // A positive result is the new stream's id. No request arrives for it, so its entry is created
    // here to hold the body.
    if (promised > 0)
        submitResponse(promised, streams_[promised], HttpResponse::json(200, R"({"pushed":true})"));
}

void H2ServerSession::submitResponse(std::int32_t streamId, Stream& stream, const HttpResponse& response) {
    // The body is copied into the stream entry because readBody needs it long after the response
    // object is gone.
    stream.responseBody = response.body;
    const std::string status = std::to_string(response.status);
    const std::string length = std::to_string(stream.responseBody.size());
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(response.headers.size());
    for (const auto& [name, value] : response.headers) {
        std::string lower = name;
        // HTTP/2 allows only lower-case field names, and a client treats others as malformed.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        fields.emplace_back(std::move(lower), value);
    }
    // These names are variables because a literal passed to header would make a temporary string
    // that dies before the submit call.
    const std::string statusName = ":status";
    const std::string lengthName = "content-length";
    std::vector<nghttp2_nv> nva;
    // Pseudo headers must come before all regular fields.
    nva.push_back(header(statusName, status));
    for (const auto& [name, value] : fields)
        nva.push_back(header(name, value));
    nva.push_back(header(lengthName, length));
    // Without a provider the HEADERS frame ends the stream. A HEAD answer thus has no body, yet
    // content-length still gives the size.
    const bool hasBody = !stream.responseBody.empty() && stream.request.method != "HEAD";
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = &H2ServerSession::readBody;
    nghttp2_submit_response(session_, streamId, nva.data(), nva.size(), hasBody ? &provider : nullptr);
}

} // namespace solvane::devstack
