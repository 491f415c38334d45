#pragma once

// The one way to read JSON text that came from a peer (the account service, DNS-over-HTTPS providers, the
// proxy core's control API, the chat server) or from a file such a peer's data was stored in. The text is
// read by simdjson, which refuses nesting deeper than kMaxPeerJsonDepth; whatever it refuses is measured in
// one flat pass and, when not too deep, left to nlohmann's reader, whose verdict and messages stand. An
// answer nested deeply enough to exhaust the stack in the recursive copy, compare and dump of a JSON value
// is so refused before any recursive code sees it.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace solvane {

// Deeper than any answer of our peers (they nest a few levels), far below what recursion can take.
inline constexpr std::size_t kMaxPeerJsonDepth = 128;

// Text that is not JSON, or JSON nested deeper than kMaxPeerJsonDepth.
class MalformedJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects in `text` (strings skipped), counting on no further than
// `limit + 1`.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit = kMaxPeerJsonDepth);

// The parsed value, or a discarded value (is_discarded()) when the text is malformed or nested too deeply.
nlohmann::ordered_json parsePeerJson(std::string_view text);
nlohmann::ordered_json parsePeerJson(const QByteArray& text);
nlohmann::ordered_json parsePeerJson(const QString& text);

// The parsed value; throws MalformedJsonError when the text is malformed or nested too deeply.
nlohmann::ordered_json parsePeerJsonOrThrow(std::string_view text);
nlohmann::ordered_json parsePeerJsonOrThrow(const QByteArray& text);
nlohmann::ordered_json parsePeerJsonOrThrow(const QString& text);

} // namespace solvane
