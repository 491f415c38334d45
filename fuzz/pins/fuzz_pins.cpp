// Pins as /getdns lists them ("domains") and as one stored pin text.
#include "transport/pin.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)solvane::Pin::fromJsonText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    const auto answer = solvane::parsePeerJson(text);
    if (answer.is_discarded())
        return 0;
    const auto domains = answer.is_object() && answer.contains("domains") ? answer["domains"] : answer;
    if (!domains.is_array())
        return 0;
    for (const auto& element : domains) {
        if (const auto pin = solvane::Pin::from(element)) {
            // A pin survives its own storage form.
            if (solvane::Pin::fromJsonText(pin->toJsonText()) != pin)
                std::abort();
        }
    }
    return 0;
}
