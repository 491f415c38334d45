/*
 * Checks readers that take JSON of the wrong shape without throwing. A value that can't be read
 * gives no value, while a missing or mistyped object or array gives an empty one, so lookups can
 * be nested without checks in between. The last test covers member order.
 */
#include "utils/lenient_json.h"

#include <gtest/gtest.h>

using namespace solvane::lenient;

TEST(LenientJson, IntegersMayComeAsDigitText) {
    // Digit text may have a sign and surrounding spaces, but a fraction is refused even when it is
    // whole, as in 1.0. The last case is 2^64 - 1: valid as an unsigned JSON number, yet above the
    // qint64 maximum of 9223372036854775807.
    const std::vector<std::pair<const char*, std::optional<qint64>>> cases{
        {"42", 42},
        {"\"42\"", 42},
        {"\" 7 \"", 7},
        {"\"-3\"", -3},
        {"\"+5\"", 5},
        {"\"\"", {}},
        {"\"4a\"", {}},
        {"\"1.0\"", {}},
        {"1.0", {}},
        {"true", {}},
        {"null", {}},
        {"[]", {}},
        {"\"-\"", {}},
        {"\"99999999999999999999\"", {}},
        {"18446744073709551615", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(intOf(Json::parse(text)), expected) << text;
}

TEST(LenientJson, MissingOrMistypedMembersReadAsTheEmptyForm) {
    const auto payload = Json::parse(R"({"info": {"email": "a@b.c", "plan_id": "2"}, "servers": {"x": 1},
                                         "plans": [1, 2], "banned": false, "balance": "12.5"})");
    EXPECT_EQ(textAt(objectAt(payload, "info"), "email"), QStringLiteral("a@b.c"));
    EXPECT_EQ(intAt(objectAt(payload, "info"), "plan_id"), 2);
    EXPECT_TRUE(arrayAt(payload, "servers").empty());
    EXPECT_TRUE(arrayAt(payload, "servers").is_array());
    EXPECT_EQ(arrayAt(payload, "plans").size(), 2u);
    EXPECT_TRUE(objectAt(payload, "plans").is_object());
    EXPECT_TRUE(objectAt(payload, "plans").empty());
    EXPECT_EQ(textAt(payload, "missing"), std::nullopt);
    EXPECT_EQ(textAt(payload, "banned"), std::nullopt);
    EXPECT_EQ(boolAt(payload, "banned"), false);
    EXPECT_EQ(numberAt(payload, "balance"), 12.5);
    // Reading members of something that is not an object is not an error.
    EXPECT_EQ(textAt(Json::parse("[1]"), "email"), std::nullopt);
    EXPECT_TRUE(objectAt(Json(), "info").empty());
}

TEST(LenientJson, ObjectsKeepTheirMemberOrder) {
    const auto config = Json::parse(R"({"log": {}, "dns": {}, "inbounds": [], "outbounds": []})");
    const auto object = objectOf(config);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    // Sorted keys would start with "dns", so "log" in front shows that the order of the text is
    // kept.
    EXPECT_EQ(keys, (std::vector<std::string>{"log", "dns", "inbounds", "outbounds"}));
}
