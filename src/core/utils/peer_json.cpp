/*
 * Peer JSON passes a depth count over the raw text first and reaches the parser only when within
 * the limit. parsePeerJson() reports both kinds of failure as a discarded value,
 * parsePeerJsonOrThrow() as one exception type. The Qt overloads only convert the text and hand it
 * on.
 */
#include "utils/peer_json.h"

namespace solvane {

std::size_t jsonNestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so the quote in "a\"[" does not end the
            // string and its bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Stops at the first level past the limit: with 128, the 129th open bracket
                // returns 129.
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // A stray closing bracket would wrap the unsigned depth to a huge number; the parser
            // is left to reject such text.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::ordered_json parsePeerJson(std::string_view text) {
    if (jsonNestingDepth(text) > kMaxPeerJsonDepth)
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(text, nullptr, false);
}

nlohmann::ordered_json parsePeerJson(const QByteArray& text) {
    return parsePeerJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

nlohmann::ordered_json parsePeerJson(const QString& text) {
    // The temporary UTF-8 bytes live until the call returns, and the parsed value holds its own
    // copies.
    return parsePeerJson(text.toUtf8());
}

nlohmann::ordered_json parsePeerJsonOrThrow(std::string_view text) {
    if (jsonNestingDepth(text) > kMaxPeerJsonDepth)
        throw MalformedJsonError("JSON nested deeper than " + std::to_string(kMaxPeerJsonDepth) + " levels");
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& error) { // parse_error, and out_of_range for 1e400
        throw MalformedJsonError(error.what());
    }
}

nlohmann::ordered_json parsePeerJsonOrThrow(const QByteArray& text) {
    return parsePeerJsonOrThrow(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

nlohmann::ordered_json parsePeerJsonOrThrow(const QString& text) {
    return parsePeerJsonOrThrow(text.toUtf8());
}

} // namespace solvane
