// Agent chat messages as the chat bridge reads them for the "bind:" directive, and the pins it then saves.
#include "support_chat/bind_directive.h"
#include "transport/pin.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString content =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<nlohmann::ordered_json> payload;
    try {
        payload = solvane::bindPayloadOf(content);
    } catch (const solvane::MalformedJsonError&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (payload.has_value() != content.startsWith(QStringLiteral("bind:")))
        std::abort();
    if (!payload)
        return 0;
    // Each pin saved survives its own storage form.
    for (const auto& pin : solvane::Pin::listFrom(*payload))
        if (solvane::Pin::fromJsonText(pin.toJsonText()) != pin)
            std::abort();
    return 0;
}
