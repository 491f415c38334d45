// The rule-set file format: binary files decode or fail with FormatError, and what decodes encodes back to
// rules that decode the same; the source form parses or fails with FormatError.
#include "common/rule_set_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace solvane::ruleset;
    try {
        const auto rules = decode(bytes);
        if (decode(encode(rules)) != rules)
            std::abort();
    } catch (const FormatError&) {
    }
    try {
        const auto rules = parseSource(bytes);
        if (decode(encode(rules)) != rules)
            std::abort();
    } catch (const FormatError&) {
    }
    return 0;
}
