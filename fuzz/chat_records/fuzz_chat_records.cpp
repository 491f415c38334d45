// Chat server records (contact, conversation, message, user) read from peer JSON, with the message's time.
#include "chat_kit/chatwoot_records.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = solvane::parsePeerJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (json.is_discarded())
        return 0;
    using namespace solvane::chat;
    (void)ChatwootUser::fromJson(json);
    (void)ChatwootContact::fromJson(json);
    (void)ChatwootConversation::fromJson(json);
    // The message time is read from numbers and texts of any size.
    (void)ChatwootMessage::fromJson(json).createdAtMs();
    (void)ChatwootEventMessageUser::fromJson(json);
    return 0;
}
