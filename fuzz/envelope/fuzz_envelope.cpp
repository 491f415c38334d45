// An answer body as the channel reads it: parsed, opened when it is a sealed envelope (the key is fixed, so
// the fuzzer mostly meets failing tags; plaintexts reach the unwrapping through the plain path), unwrapped
// in both shapes.
#include "channel/secure_proxy.h"
#include "common/response_envelope.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void unwrapBoth(const std::optional<nlohmann::ordered_json>& body) {
    for (const auto shape : {solvane::PayloadShape::Object, solvane::PayloadShape::List}) {
        try {
            (void)solvane::SPX::unwrap(body, shape);
        } catch (const solvane::PayloadTypeError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = solvane::parsePeerJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (body.is_discarded()) {
        unwrapBoth(std::nullopt);
        return 0;
    }
    unwrapBoth(body);
    const auto text = [&body](const char* name) {
        const auto it = body.find(name);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (body.is_object()) {
        static const std::string key(32, 'k');
        const auto opened = solvane::protocol::openEnvelope(key, {text("iv"), text("data"), text("tag")});
        if (opened) {
            const auto plain = solvane::parsePeerJson(*opened);
            if (!plain.is_discarded())
                unwrapBoth(plain);
        }
    }
    return 0;
}
