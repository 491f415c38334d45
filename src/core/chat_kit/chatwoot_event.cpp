/*
 * Reads one text from the event socket into a ChatwootEvent. read() first tries the socket's own
 * messages by their "type", then the conversation events by the name inside "message", and fills
 * just the fields that belong to the kind found. Bad input does not raise here: it comes back as a
 * default event, with kind Unreadable and a null raw.
 */
#include "chat_kit/chatwoot_event.h"

#include "utils/lenient_json.h"
#include "utils/peer_json.h"

namespace solvane::chat {
namespace {

using Kind = ChatwootEvent::Kind;

// An empty result means "not a socket message" and sends read() on to the event name; a missing
// "type" ends up here as an empty string.
std::optional<Kind> socketKindOf(const QString& type) {
    if (type == QLatin1String("welcome"))
        return Kind::Welcome;
    if (type == QLatin1String("ping"))
        return Kind::Ping;
    if (type == QLatin1String("confirm_subscription"))
        return Kind::ConfirmSubscription;
    return std::nullopt;
}

Kind eventKindOf(const QString& event) {
    if (event == QLatin1String("message.created"))
        return Kind::MessageCreated;
    if (event == QLatin1String("message.updated"))
        return Kind::MessageUpdated;
    if (event == QLatin1String("conversation.typing_on"))
        return Kind::TypingOn;
    if (event == QLatin1String("conversation.typing_off"))
        return Kind::TypingOff;
    if (event == QLatin1String("conversation.status_changed"))
        return Kind::StatusChanged;
    if (event == QLatin1String("presence.update"))
        return Kind::PresenceUpdate;
    return Kind::Other;
}

bool anyoneOnline(const Json& users) {
    // {"7": "busy", "9": "online"} gives true, an empty object false. The is_string() test comes
    // first because get<std::string>() throws on other JSON types.
    for (const auto& [id, state] : users.items())
        if (state.is_string() && state.get<std::string>() == "online")
            return true;
    return false;
}

} // namespace

ChatwootEvent ChatwootEvent::read(const QString& text) {
    ChatwootEvent event;
    Json raw = parsePeerJson(text);
    if (raw.is_discarded() || !raw.is_object())
        return event;
    if (const auto kind = socketKindOf(lenient::textAt(raw, "type").value_or(QString()))) {
        event.kind = *kind;
        event.raw = std::move(raw);
        return event;
    }
    // This reference may point into raw, so raw must not be moved into the event before the last
    // use of body.
    const Json& body = lenient::member(raw, "message");
    const auto name = lenient::textAt(body, "event");
    if (!name)
        return event;
    event.kind = eventKindOf(*name);
    const Json data = lenient::objectAt(body, "data");
    switch (event.kind) {
    case Kind::MessageCreated:
        event.echoId = lenient::textAt(data, "echo_id").value_or(QString());
        event.message = ChatwootMessage::fromJson(data);
        break;
    case Kind::MessageUpdated:
        event.message = ChatwootMessage::fromJson(data);
        break;
    case Kind::StatusChanged:
        event.status = lenient::textAt(data, "status");
        event.conversationId = lenient::intAt(data, "id");
        break;
    case Kind::PresenceUpdate:
        event.online = anyoneOnline(lenient::objectAt(data, "users"));
        break;
    // Typing events and events of other names carry only their kind and raw.
    default:
        break;
    }
    event.raw = std::move(raw);
    return event;
}

} // namespace solvane::chat
