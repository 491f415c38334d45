// Peer JSON through the one parsing entry point, checked against nlohmann's own reader, then every lenient
// reader over its members.
#include "utils/lenient_json.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = solvane::parsePeerJson(text);
    // The fast reader must agree with nlohmann's on every text within the depth limit: the same verdict and
    // the same value, written the same way (which tells integers from floating-point numbers).
    if (solvane::jsonNestingDepth(text) <= solvane::kMaxPeerJsonDepth) {
        const auto reference = nlohmann::ordered_json::parse(text, nullptr, false);
        if (reference.is_discarded() != json.is_discarded() ||
            (!json.is_discarded() && reference.dump() != json.dump()))
            std::abort();
    }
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
    visit(json);
    if (json.is_structured())
        for (const auto& member : json)
            visit(member);
    return 0;
}
