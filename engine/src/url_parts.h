#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::engine {

// An absolute http:// or https:// address split into what a fetch needs.
struct UrlParts {
    bool tls = false;
    std::string host; // without IPv6 brackets
    std::uint16_t port = 0;
    std::string target; // path and query, at least "/"
};

// Decodes %XX escapes; nullopt when an escape is malformed. '+' stays as it is unless plusIsSpace.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);

// Splits "a=1&b=2" into decoded pairs; nullopt when an escape is malformed.
std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query);

// nullopt unless the text is an http:// or https:// address with a host and a valid port.
std::optional<UrlParts> parseHttpUrl(std::string_view url);

// "host:port", bracketing IPv6 literals.
std::string joinHostPort(const std::string& host, std::uint16_t port);

} // namespace solvane::engine
