/*
 * Exercises the rule-set text parser and its binary encoder and decoder as one chain: source text
 * becomes rules, rules become bytes, and bytes become rules again. The remaining tests pin the
 * byte layout and the errors. Damaged bytes and malformed source lines must both raise
 * FormatError, and its message is matched by fragment, so changing the wording of a reason can
 * break these tests.
 */
#include "common/rule_set_format.h"

#include <gtest/gtest.h>

using namespace solvane::ruleset;

namespace {

const char* kSource = "# comment line\n"
                      "domain_suffix:example.cn\n"
                      "domain: www.example.com  # trailing comment\n"
                      "domain_keyword:baidu\n"
                      "ip_cidr:10.0.0.0/8\n"
                      "ip_cidr:fc00::/7\n";

TEST(RuleSetFormat, SourceEncodesAndDecodesToTheSameRules) {
    // Six source lines give five rules, because the comment line yields none. The second rule also
    // shows that the space after the colon and the trailing comment are dropped.
    const auto rules = parseSource(kSource);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[1], (Rule{RuleKind::Domain, "www.example.com"}));
    EXPECT_EQ(decode(encode(rules)), rules);
}

TEST(RuleSetFormat, HeaderAndChecksumAreAsDocumented) {
    const auto bytes = encode({{RuleKind::DomainSuffix, "cn"}});
    // "SRS", version 1, count 1, kind 2, length 2, "cn", CRC-32
    ASSERT_EQ(bytes.size(), 3u + 1 + 4 + 1 + 2 + 2 + 4);
    EXPECT_EQ(bytes.substr(0, 4), std::string("SRS\x01", 4));
    // The count is big-endian. The explicit length 4 is needed because a plain C string would end
    // at the first zero byte.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\0\x01", 4));
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u); // the standard check value
}

TEST(RuleSetFormat, DamagedFilesAreRefusedWithAReason) {
    const auto good = encode(parseSource(kSource));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    auto flipped = good;
    // The header takes 8 bytes, the kind 1 and the length 2, so index 12 is the second letter of
    // "example.cn". Its 'x' becomes 'X', which leaves the structure intact.
    flipped[12] = static_cast<char>(flipped[12] ^ 0x20);
    auto badVersion = good;
    // The old checksum stays in place, yet the expected reason is the version.
    badVersion[3] = 2;
    const std::vector<Case> cases{
        {"empty", "", "bad magic"},
        {"other magic", "PK\x03\x04" + good.substr(4), "bad magic"},
        {"version", badVersion, "version 2"},
        {"flipped byte", flipped, "checksum"},
        {"truncated", good.substr(0, good.size() - 7), "checksum"},
        {"trailing byte", good + "x", "checksum"},
    };
    for (const auto& c : cases) {
        try {
            decode(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(RuleSetFormat, BadSourceLinesNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"domain_suffix:ok.cn\nregexp:.*\n", "line 2"}, {"ip_cidr:10.0.0.0/33\n", "line 1: invalid ip_cidr"},
        {"ip_cidr:300.1.1.1/8\n", "invalid ip_cidr"},   {"domain:Bad Domain\n", "invalid domain"},
        {"domain_suffix:\n", "invalid domain_suffix"},  {"just-text\n", "expected kind:value"},
    };
    for (const auto& [source, reason] : cases) {
        try {
            parseSource(source);
            ADD_FAILURE() << source << " accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

} // namespace
