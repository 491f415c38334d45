/*
 * Splits http and https addresses into host, port and target, decodes query strings, and joins a
 * host and port into text again. Malformed input yields nullopt, so callers have no parse
 * exception to catch. parseQuery decodes both sides of a pair with percentDecode, while
 * parseHttpUrl leaves escapes in the host and target as written.
 */
#include "url_parts.h"

#include <algorithm>
#include <cctype>

namespace solvane::engine {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must exist: "%4" has size 2 and is refused, "%41" has size 3 and passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, 'A'. The result is not scanned again, so "%2541"
            // becomes "%41".
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query) {
    std::map<std::string, std::string> result;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        // Splitting comes before decoding, so an escaped '&' or '=' stays data. Only the first '='
        // divides: "a=b=c" gives "b=c" for "a", and a bare "a" gets an empty value.
        const auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!key || !value)
            return std::nullopt;
        // A repeated key keeps its last value.
        result[*key] = *value;
    }
    return result;
}

std::optional<UrlParts> parseHttpUrl(std::string_view url) {
    UrlParts parts;
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    std::string scheme(url.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "https")
        parts.tls = true;
    else if (scheme != "http")
        return std::nullopt;
    auto rest = url.substr(schemeEnd + 3);
    const auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    auto target = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    if (const auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    parts.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    // User information before the host is refused, not stripped.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // An unbracketed IPv6 address fails here: "fe80::1" leaves ":1" as port text, which the
        // digit check rejects.
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (parts.host.empty())
        return std::nullopt;
    if (portText.empty()) {
        parts.port = parts.tls ? 443 : 80;
    } else {
        // At most five digits reach stoi, so it cannot overflow; 70000 still fails the range
        // check. An empty port, as in "h:", took the scheme's default above.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const int port = std::stoi(std::string(portText));
        if (port < 1 || port > 65535)
            return std::nullopt;
        parts.port = static_cast<std::uint16_t>(port);
    }
    return parts;
}

std::string joinHostPort(const std::string& host, std::uint16_t port) {
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

} // namespace solvane::engine
