#pragma once

// Compact binary rule-set format ("SRS" version 1), the form of the files under files/rules.
//
//   offset  size  field
//   0       3     magic "SRS"
//   3       1     format version, 1
//   4       4     rule count N, unsigned, big-endian
//   8       ...   N rules, each:
//                   1 byte   kind (1 domain, 2 domain_suffix, 3 domain_keyword, 4 ip_cidr)
//                   2 bytes  value length L, unsigned, big-endian (1..1024)
//                   L bytes  value, UTF-8 (domains in lower case, CIDR as "a.b.c.d/len" or IPv6 text)
//   end     4     CRC-32 (IEEE 802.3, as zlib computes it) of every preceding byte, big-endian
//
// A file is valid only when every field is in range, the value of each rule is well formed for its kind,
// no byte follows the checksum, and the checksum matches.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace solvane::ruleset {

enum class RuleKind : std::uint8_t { Domain = 1, DomainSuffix = 2, DomainKeyword = 3, IpCidr = 4 };

struct Rule {
    RuleKind kind;
    std::string value;
    bool operator==(const Rule&) const = default;
};

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the readable source form: one rule per line as "kind:value", '#' starts a comment.
// Kinds are the lower-case names (domain, domain_suffix, domain_keyword, ip_cidr).
std::vector<Rule> parseSource(std::string_view text);

std::string encode(const std::vector<Rule>& rules);
std::vector<Rule> decode(std::string_view bytes);

std::string_view kindName(RuleKind kind);
std::uint32_t crc32(std::string_view bytes);

} // namespace solvane::ruleset
