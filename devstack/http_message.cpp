/*
 * Derives the path, query and header values of a request on demand from what was received, and
 * supplies the small pieces of a response. The target is stored still percent-encoded; queryList()
 * splits it first and decodes each piece afterwards, and queryParams() builds on that list.
 */
#include "devstack/http_message.h"

#include <ctime>

namespace solvane::devstack {

// Decodes in a single pass: "%41" gives 4 * 16 + 1 = 65, an 'A', while "%2541" gives "%41" and is
// not decoded again. An incomplete or non-hex escape is copied unchanged, and so is '+'.
std::string percentDecode(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string HttpRequest::path() const {
    const auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

// Keeps order and repeats: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, "x=y"). Splitting
// before decoding lets an encoded "%26" or "%3D" stay part of a name or value.
std::vector<std::pair<std::string, std::string>> HttpRequest::queryList() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto q = target.find('?');
    if (q == std::string::npos)
        return out;
    const std::string query = target.substr(q + 1);
    std::size_t start = 0;
    // When no '&' is left, end is the query size and start becomes size + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            if (eq == std::string::npos)
                out.emplace_back(percentDecode(pair), "");
            else
                out.emplace_back(percentDecode(pair.substr(0, eq)), percentDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> HttpRequest::queryParams() const {
    std::map<std::string, std::string> out;
    for (auto& [k, v] : queryList())
        out[k] = v;
    return out;
}

// A missing header and an empty one both give an empty string.
std::string HttpRequest::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    return {status, {{"content-type", "application/json"}}, std::move(body)};
}

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType) {
    return {status, {{"content-type", std::move(contentType)}}, std::move(body)};
}

std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 422:
        return "Unprocessable Content";
    case 498:
        return "Invalid Token";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Any other code still gets a word for the status line.
    default:
        return "Status";
    }
}

// Second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The time is broken down as UTC to match the
// literal GMT, and the day and month names are English only while the process keeps the C locale
// for times.
std::string httpDate(long long unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

} // namespace solvane::devstack
