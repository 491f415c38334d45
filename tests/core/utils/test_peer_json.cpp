#include "utils/peer_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

namespace {

// The same value of the same kinds all the way down: nlohmann tells unsigned, signed and floating-point
// numbers apart, and readers ask which one they have.
bool sameKinds(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        auto left = a.begin();
        for (auto right = b.begin(); right != b.end(); ++left, ++right)
            if (left.key() != right.key() || !sameKinds(*left, *right))
                return false;
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameKinds(a[i], b[i]))
                return false;
    }
    return a == b || (a.is_number_float() && std::isnan(a.get<double>()));
}

} // namespace

TEST(PeerJson, ReadsEveryTextAsNlohmannDoes) {
    const std::vector<std::string> texts = {
        // members: order kept, a repeated key keeps its first place and its last value
        R"({"b":1,"a":[true,false,null],"b":{"c":"d"}})",
        R"(  {"nested":{"list":[{"x":1},[],{}]}}  )",
        // numbers at the edges of each kind
        "0",
        "-0",
        "[-0,1]",
        R"({"-0":-0})",
        R"(["2026-01-05", -0.5, -0e1, -01])",
        "-1",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1.0",
        "1e2",
        "-0.0",
        "1E-400",
        "0.1",
        "123456789012345678901234567890.5",
        "1e400",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        // texts: escapes, surrogate pairs, an escaped NUL, lone surrogates, raw bytes that are not UTF-8
        R"(["\u00e9\ud83d\ude00", "a\u0000b", "\/\b\f\n\r\t\"\\"])",
        R"(["\ud800"])",
        R"(["\udc00x"])",
        "[\"\xff\"]",
        "[\"\xc3\xa9\"]",
        "[\"\x01\"]",
        "\xef\xbb\xbf{\"bom\":1}",
        // not JSON at all, or JSON with something after it
        "",
        " ",
        "[1,]",
        R"({"a":1}x)",
        R"({"a" 1})",
        "nul",
        "[\"open",
        "{}{}",
        "true",
        "null",
        R"("top")",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto reference = nlohmann::ordered_json::parse(text, nullptr, false);
        const auto parsed = parsePeerJson(text);
        ASSERT_EQ(parsed.is_discarded(), reference.is_discarded());
        if (reference.is_discarded()) {
            EXPECT_THROW(parsePeerJsonOrThrow(text), MalformedJsonError);
            continue;
        }
        EXPECT_TRUE(sameKinds(parsed, reference)) << parsed.dump() << " vs " << reference.dump();
        EXPECT_EQ(parsed.dump(), reference.dump());
        EXPECT_TRUE(sameKinds(parsePeerJsonOrThrow(text), reference));
    }
}

TEST(PeerJson, ALargeTextReadsLikeASmallOne) {
    // Past the size a thread's shared reader keeps, read by a reader of its own; then a small text again.
    nlohmann::ordered_json big = nlohmann::ordered_json::array();
    for (int i = 0; i < 20000; ++i)
        big.push_back({{"id", i}, {"name", "row " + std::to_string(i)}});
    const std::string text = big.dump();
    ASSERT_GT(text.size(), std::size_t{64 * 1024});
    EXPECT_EQ(parsePeerJson(text), big);
    EXPECT_EQ(parsePeerJson(std::string_view(R"({"small":[1]})")).dump(), R"({"small":[1]})");
    EXPECT_TRUE(parsePeerJson(nestedArrays(kMaxPeerJsonDepth + 1)).is_discarded());
}
