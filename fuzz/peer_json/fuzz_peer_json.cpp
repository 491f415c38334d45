// Peer JSON through the one parsing entry point, then every lenient reader over its members.
#include "utils/lenient_json.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = solvane::parsePeerJson(std::string_view(reinterpret_cast<const char*>(data), size));
    // Text that fails to parse comes back as a discarded value, so the readers below meet parsed
    // JSON only.
    if (json.is_discarded())
        return 0;
    (void)json.dump();
    const auto visit = [](const nlohmann::ordered_json& value) {
        using namespace solvane::lenient;
        (void)objectOf(value);
        (void)arrayOf(value);
        (void)textOf(value);
        (void)intOf(value);
        (void)boolOf(value);
        (void)numberOf(value);
        (void)textFormOf(value);
    };
    // The root is read too, so a bare scalar such as 5, which has no members, still reaches the
    // readers.
    visit(json);
    // For an object this loop yields the member values, without their keys.
    if (json.is_structured())
        for (const auto& member : json)
            visit(member);
    return 0;
}
