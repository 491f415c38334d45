#include "utils/peer_json.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>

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

namespace {

using Json = nlohmann::ordered_json;

// The scalar of the type the element was found to have.
template <typename T> T scalar(const simdjson::dom::element& element) {
    T value{};
    return element.get(value) == simdjson::SUCCESS ? value : T{};
}

// simdjson reads the text many times faster than nlohmann's reader (which copies every character twice on
// its way); its tree is then copied into the value callers use. Integers keep nlohmann's kinds: unsigned
// when not negative, signed otherwise.
Json fromElement(const simdjson::dom::element& element) {
    switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
        Json object = Json::object();
        simdjson::dom::object fields;
        if (element.get(fields) == simdjson::SUCCESS)
            for (const auto field : fields) // a repeated key keeps its last value
                object[std::string(field.key)] = fromElement(field.value);
        return object;
    }
    case simdjson::dom::element_type::ARRAY: {
        Json array = Json::array();
        simdjson::dom::array items;
        if (element.get(items) == simdjson::SUCCESS) {
            array.get_ref<Json::array_t&>().reserve(items.size());
            for (const auto item : items)
                array.push_back(fromElement(item));
        }
        return array;
    }
    case simdjson::dom::element_type::INT64: {
        const auto value = scalar<std::int64_t>(element);
        return value < 0 ? Json(value) : Json(static_cast<std::uint64_t>(value));
    }
    case simdjson::dom::element_type::UINT64:
        return scalar<std::uint64_t>(element);
    case simdjson::dom::element_type::DOUBLE:
        return scalar<double>(element);
    case simdjson::dom::element_type::STRING:
        return std::string(scalar<std::string_view>(element));
    case simdjson::dom::element_type::BOOL:
        return scalar<bool>(element);
    case simdjson::dom::element_type::NULL_VALUE:
        break;
    }
    return nullptr;
}

// Texts up to this size share one reader per thread, which keeps its buffers between calls; a larger text
// gets a reader of its own, so no thread holds on to the memory of its largest answer.
constexpr std::size_t kSharedReaderBytes = 64 * 1024;
constexpr std::size_t kFirstCapacity = 1024; // grown by the reader to the largest text it has read

// simdjson counts depth as jsonNestingDepth does: a reader set to kMaxPeerJsonDepth refuses exactly the texts
// that the flat pass would, so the pass is needed only for what simdjson refuses.
bool readyToRead(simdjson::dom::parser& reader) {
    return reader.max_depth() == kMaxPeerJsonDepth ||
           reader.allocate(kFirstCapacity, kMaxPeerJsonDepth) == simdjson::SUCCESS;
}

// simdjson reads the integer -0 as 0, and nlohmann as a signed zero; a text that may hold one (looked for
// without regard to strings, so "x-0" counts) is left to nlohmann. Dates such as "2026-01-05" do not count.
bool mayHoldNegativeIntegerZero(std::string_view text) {
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
        const std::size_t next = at + 2;
        if (next == text.size())
            return true;
        const char c = text[next];
        if ((c < '0' || c > '9') && c != '.' && c != 'e' && c != 'E')
            return true;
    }
    return false;
}

// The value, or nothing when simdjson refuses the text (malformed, nested too deeply, or a number it does
// not hold, such as an integer beyond 64 bits that nlohmann reads as a floating-point number) or it may hold
// an integer -0; the caller
// then measures the depth and lets nlohmann's reader decide, so what is accepted and every error message
// stay as they were.
std::optional<Json> fastParse(std::string_view text) {
    if (mayHoldNegativeIntegerZero(text))
        return std::nullopt;
    thread_local simdjson::dom::parser shared;
    simdjson::dom::parser own;
    simdjson::dom::parser& reader = text.size() <= kSharedReaderBytes ? shared : own;
    simdjson::dom::element root;
    if (!readyToRead(reader) || reader.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return fromElement(root);
}

} // namespace

nlohmann::ordered_json parsePeerJson(std::string_view text) {
    if (auto parsed = fastParse(text))
        return std::move(*parsed);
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
    if (auto parsed = fastParse(text))
        return std::move(*parsed);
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
