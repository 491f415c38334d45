/*
 * Checks the nesting limit that guards JSON parsing. One test pins how depth is counted from the
 * raw text, the other that text above the limit ends like malformed text: a discarded value from
 * parsePeerJson, an exception from parsePeerJsonOrThrow.
 */
#include "utils/peer_json.h"

#include <gtest/gtest.h>

#include <string>

using namespace solvane;

namespace {

std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(PeerJson, DepthIsMeasuredOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t depth;
    };
    // In the fourth case the brackets open as { [ { [ and reach 4; the later {} only reaches 2. An
    // escaped quote does not end a string, but the quote after an escaped backslash does. Closers
    // with nothing open don't take the count below zero, so "]]]]][" gives 1.
    const std::vector<Case> cases = {
        {"", 0},
        {"42", 0},
        {"[]", 1},
        {R"({"a":[{"b":[]}],"c":{}})", 4},
        {R"(["[[[[", "{{{{"])", 1},
        {R"(["\"[[[", "\\", [[]]])", 3},
        {"]]]]][", 1},
        {nestedArrays(kMaxPeerJsonDepth), kMaxPeerJsonDepth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(jsonNestingDepth(c.text), c.depth);
    }
    // Counting stops one past the limit.
    EXPECT_EQ(jsonNestingDepth(nestedArrays(100000)), kMaxPeerJsonDepth + 1);
}

TEST(PeerJson, TooDeepIsRefusedLikeMalformedText) {
    EXPECT_EQ(parsePeerJson(nestedArrays(kMaxPeerJsonDepth)).dump(), nestedArrays(kMaxPeerJsonDepth));
    EXPECT_EQ(parsePeerJson(std::string_view(R"({"a":[1,2.5,"x"]})")).dump(), R"({"a":[1,2.5,"x"]})");
    // Deep enough to overflow the stack of a recursive copy or dump; a deep member followed by another
    // overflows even while an ordered object is being parsed.
    const std::string deepMember = R"({"a":)" + nestedArrays(200000) + R"(,"b":1})";
    // The last text is well formed, but 1e400 is too large for a double.
    for (const std::string& hostile :
         {nestedArrays(kMaxPeerJsonDepth + 1), nestedArrays(200000), deepMember, std::string("{\"a\":"),
          std::string("not json"), std::string(R"({"up":1e400})")}) {
        SCOPED_TRACE(hostile.substr(0, 40));
        EXPECT_TRUE(parsePeerJson(hostile).is_discarded());
        EXPECT_THROW(parsePeerJsonOrThrow(hostile), MalformedJsonError);
    }
    EXPECT_TRUE(parsePeerJson(QString::fromStdString(deepMember)).is_discarded());
    EXPECT_TRUE(parsePeerJson(QByteArray::fromStdString(deepMember)).is_discarded());
}
