#pragma once

// One HTTP exchange as the devstack's handlers see it, whatever the framing (HTTP/2 or HTTP/1.1).

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace solvane::devstack {

struct HttpRequest {
    std::string method;
    std::string target; // path with query, as sent
    std::string authority;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string path() const;                               // target without the query
    std::map<std::string, std::string> queryParams() const; // percent-decoded; a repeated key keeps the last
    std::vector<std::pair<std::string, std::string>> queryList() const;
    std::string header(const std::string& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static HttpResponse json(int status, std::string body);
    static HttpResponse text(int status, std::string body,
                             std::string contentType = "text/plain; charset=utf-8");
};

std::string percentDecode(const std::string& text);
std::string reasonPhrase(int status);
// An HTTP date (RFC 1123) of a Unix time in seconds.
std::string httpDate(long long unixSeconds);

} // namespace solvane::devstack
