/*
 * Converts rule lists between readable text, a vector of rules and the checksummed binary form.
 * parseSource cuts text into kinds and values, encode writes header, rules and checksum, and
 * decode reads them back. Each of the three passes every rule through checkRule, so they agree on
 * what a well-formed value is. A failure throws FormatError, and the caller gets no partial list.
 */
#include "common/rule_set_format.h"

#include <array>
#include <charconv>

namespace solvane::ruleset {
namespace {

constexpr std::string_view kMagic = "SRS";
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kMaxValue = 1024;

struct KindEntry {
    RuleKind kind;
    std::string_view name;
};
// Serves both kindName and the name lookup in parseSource. A new kind needs more than an entry
// here: decode has its own range check for the kind byte, and checkRule treats a kind it does not
// single out as a domain.
constexpr std::array<KindEntry, 4> kKinds{{{RuleKind::Domain, "domain"},
                                           {RuleKind::DomainSuffix, "domain_suffix"},
                                           {RuleKind::DomainKeyword, "domain_keyword"},
                                           {RuleKind::IpCidr, "ip_cidr"}}};

// Removing '\r' lets files with CRLF line ends parse like those with LF. Text made only of blanks
// gives an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool isDomainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Upper case is refused, not converted. "a.b" passes, while ".a", "a." and "a..b" fail.
bool validDomain(std::string_view v) {
    if (v.empty() || v.front() == '.' || v.back() == '.' || v.find("..") != std::string_view::npos)
        return false;
    for (char c : v)
        if (!isDomainChar(c))
            return false;
    return true;
}

// The pointer test refuses trailing characters, so "12a" fails although from_chars reads 12.
// Leading zeros pass: "007" gives 7. `out` may have been written even when the result is false.
bool parseNumber(std::string_view s, unsigned max, unsigned& out) {
    if (s.empty() || s.size() > 3)
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && ptr == s.data() + s.size() && out <= max;
}

bool validIpv4(std::string_view s) {
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        unsigned octet = 0;
        // Without a further dot, substr takes the whole rest as the last part. "10.0.0" stops at
        // three parts and fails the count, and "10.0.0." fails here on its empty last part.
        if (!parseNumber(s.substr(0, dot), 255, octet))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool validIpv6(std::string_view s) {
    if (s.size() < 2 || s.find(":::") != std::string_view::npos)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':'))
            return false;
    return s.find(':') != std::string_view::npos;
}

bool validCidr(std::string_view v) {
    const auto slash = v.find('/');
    if (slash == std::string_view::npos)
        return false;
    const auto address = v.substr(0, slash);
    unsigned length = 0;
    if (validIpv4(address))
        return parseNumber(v.substr(slash + 1), 32, length);
    if (validIpv6(address))
        return parseNumber(v.substr(slash + 1), 128, length);
    return false;
}

void checkRule(const Rule& rule) {
    const bool ok = rule.kind == RuleKind::IpCidr ? validCidr(rule.value)
                    : rule.kind == RuleKind::DomainKeyword
                        ? !rule.value.empty() && rule.value.find_first_of(" \t\r\n") == std::string::npos
                        : validDomain(rule.value);
    // The size limit holds for every kind and keeps the length within the two bytes that encode
    // gives it.
    if (!ok || rule.value.size() > kMaxValue)
        throw FormatError("invalid " + std::string(kindName(rule.kind)) + " value \"" + rule.value + "\"");
}

// Appends the most significant byte first: 258 in two bytes becomes 1, 2.
void putBig(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t getBig(std::string_view in, std::size_t offset, int bytes) {
    std::uint32_t value = 0;
    // The cast to an unsigned byte matters: a negative char would be sign-extended and set all the
    // higher bits. The caller must make sure that `bytes` bytes exist from `offset` on.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(in[offset + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

std::string_view kindName(RuleKind kind) {
    for (const auto& entry : kKinds)
        if (entry.kind == kind)
            return entry.name;
    return "unknown";
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // Subtracting the low bit from zero gives all ones or zero, so the polynomial is applied
        // only when that bit was set, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<Rule> parseSource(std::string_view text) {
    std::vector<Rule> rules;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // The text moves past the line before anything can skip it, so `continue` cannot loop on
        // the same line. A last line without '\n' leaves the text empty and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        // The cut comes before trimming, so "domain:a.b # x" leaves "domain:a.b". A value
        // therefore cannot contain '#'.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;
        // Only the first colon separates, so IPv6 values keep theirs. The name is not trimmed
        // again: "domain : a.b" is refused because "domain " matches no kind.
        const auto colon = line.find(':');
        const auto name = colon == std::string_view::npos ? line : line.substr(0, colon);
        const KindEntry* kind = nullptr;
        for (const auto& entry : kKinds)
            if (entry.name == name)
                kind = &entry;
        if (kind == nullptr || colon == std::string_view::npos)
            throw FormatError("line " + std::to_string(lineNumber) + ": expected kind:value");
        Rule rule{kind->kind, std::string(trim(line.substr(colon + 1)))};
        try {
            checkRule(rule);
        } catch (const FormatError& e) {
            // checkRule knows no line numbers, so its message is wrapped here with the position.
            throw FormatError("line " + std::to_string(lineNumber) + ": " + e.what());
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::string encode(const std::vector<Rule>& rules) {
    std::string out(kMagic);
    out.push_back(static_cast<char>(kVersion));
    putBig(out, static_cast<std::uint32_t>(rules.size()), 4);
    for (const auto& rule : rules) {
        checkRule(rule);
        out.push_back(static_cast<char>(rule.kind));
        putBig(out, static_cast<std::uint32_t>(rule.value.size()), 2);
        out += rule.value;
    }
    // The checksum is computed before its own bytes are appended, so it covers everything from the
    // magic to the last rule. An empty list gives 12 bytes: 3 + 1 + 4 + 4.
    putBig(out, crc32(out), 4);
    return out;
}

std::vector<Rule> decode(std::string_view bytes) {
    // Twelve bytes is the size of an empty set, so the fixed offsets read below all exist.
    if (bytes.size() < 12 || bytes.substr(0, 3) != kMagic)
        throw FormatError("not a rule-set file (bad magic)");
    if (static_cast<std::uint8_t>(bytes[3]) != kVersion)
        throw FormatError("unsupported rule-set version " +
                          std::to_string(static_cast<std::uint8_t>(bytes[3])));
    const auto body = bytes.substr(0, bytes.size() - 4);
    // Compared before any rule is read, so a damaged file is reported as such and not as an odd
    // rule.
    if (crc32(body) != getBig(bytes, bytes.size() - 4, 4))
        throw FormatError("rule-set checksum mismatch");
    const std::uint32_t count = getBig(bytes, 4, 4);
    // Nothing is reserved from `count`: a count larger than the data ends in the truncation error
    // instead of a huge allocation.
    std::vector<Rule> rules;
    std::size_t offset = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offset + 3 > body.size())
            throw FormatError("rule-set truncated at rule " + std::to_string(i));
        const auto kind = static_cast<std::uint8_t>(body[offset]);
        const auto length = getBig(body, offset + 1, 2);
        offset += 3;
        if (kind < 1 || kind > 4)
            throw FormatError("unknown rule kind " + std::to_string(kind) + " at rule " + std::to_string(i));
        if (length == 0 || length > kMaxValue || offset + length > body.size())
            throw FormatError("bad value length at rule " + std::to_string(i));
        Rule rule{static_cast<RuleKind>(kind), std::string(body.substr(offset, length))};
        checkRule(rule);
        rules.push_back(std::move(rule));
        offset += length;
    }
    // The count must account for every byte before the checksum.
    if (offset != body.size())
        throw FormatError("trailing bytes after the last rule");
    return rules;
}

} // namespace solvane::ruleset
