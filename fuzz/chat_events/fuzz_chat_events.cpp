// Text messages of the chat server's event socket, read as the chat repository reads each one.
#include "chat_kit/chatwoot_event.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Kind = solvane::chat::ChatwootEvent::Kind;
    const auto event = solvane::chat::ChatwootEvent::read(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // An event that was read keeps the message it came from, and that message is stored again as text.
    if ((event.kind == Kind::Unreadable) != event.raw.is_null())
        std::abort();
    if (event.kind == Kind::MessageCreated || event.kind == Kind::MessageUpdated) {
        (void)event.message.toJson().dump();
        (void)event.message.createdAtMs();
    }
    (void)event.raw.dump();
    return 0;
}
