/*
 * Converts the raw head of an HTTP/1.x request into an HttpRequest and an HttpResponse back into
 * bytes, without any I/O. readHttp1Request() finds the end of the head before parsing and reads
 * the body afterwards; serveHttp1() writes the serialized answer.
 */
#include "devstack/http1_session.h"

#include <algorithm>
#include <cctype>

namespace solvane::devstack {

std::optional<HttpRequest> parseHttp1Head(std::string_view head) {
    HttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space, so fewer than two spaces means
    // refusal. In "GET /a HTTP/1.1" they sit at 3 and 6, giving 6 - 3 - 1 = 2 characters from
    // index 4.
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || requestLine.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0)
        return std::nullopt;
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    // The last header line has no CRLF after it, so npos marks the end.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        // A repeated name keeps its last value.
        request.headers[name] = std::string(value);
    }
    request.authority = request.header("host");
    return request;
}

std::string serializeHttp1Response(const HttpResponse& response, bool close) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // The connection may stay open for another exchange, so the client needs the length to find
    // the end of the body.
    out += "content-length: " + std::to_string(response.body.size()) + "\r\n";
    if (close)
        out += "connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

} // namespace solvane::devstack
