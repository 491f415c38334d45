/*
 * Converts the chat server's records between JSON and C++ structs, and turns their creation times
 * into milliseconds. Each fromJson reads through the lenient helpers, so an absent optional field
 * stays empty, while a plain id falls back to 0 and a plain text to an empty one. An empty
 * optional is written back as null so that its key stays in the object; a message's attachments
 * and sender are left out instead. A creation time keeps the form it arrived in until
 * createdAtMs() is asked for a number. The functions share no state.
 */
#include "chat_kit/chatwoot_records.h"

#include "utils/lenient_json.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>

namespace solvane::chat {
namespace {

Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json();
}

Json intOrNull(const std::optional<qint64>& value) {
    return value ? Json(*value) : Json();
}

} // namespace

// Tries the number forms first, then digit text, then a date. The unsigned test has to precede the
// integer test, because is_number_integer() is also true for unsigned values. Seconds are checked
// against the range before they are multiplied: 1700000000 gives 1700000000000.
std::optional<qint64> createdAtMillis(const Json& value) {
    // Seconds from year 1 to year 9999; anything outside is no time (and would overflow in milliseconds).
    constexpr double kEarliest = -62135596800.0;
    constexpr double kLatest = 253402300799.0;
    const auto inRange = [](double seconds) {
        return std::isfinite(seconds) && seconds >= kEarliest && seconds <= kLatest;
    };
    if (value.is_number_unsigned()) {
        // Compared as unsigned, since a value above the qint64 maximum could turn negative if it
        // were read as qint64 first and then pass as an early date.
        const auto seconds = value.get<std::uint64_t>();
        return seconds <= std::uint64_t(kLatest) ? std::optional<qint64>(qint64(seconds) * 1000)
                                                 : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto seconds = value.get<qint64>();
        // Reached by signed values such as -1, one second before the epoch, which gives -1000. The
        // range keeps the product far inside qint64.
        return inRange(double(seconds)) ? std::optional<qint64>(seconds * 1000) : std::nullopt;
    }
    if (value.is_number()) {
        const double seconds = value.get<double>();
        // Fractions survive down to the millisecond and the rest is cut off toward zero:
        // 1700000000.25 gives 1700000000250.
        return inRange(seconds) ? std::optional<qint64>(qint64(seconds * 1000)) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    // A text that reads as an integer is settled here: outside the range it is no time, and it is
    // not tried as a date afterwards.
    if (const auto seconds = lenient::intOf(value))
        return inRange(double(*seconds)) ? std::optional<qint64>(*seconds * 1000) : std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // The form with milliseconds is tried first and the plain ISO form is the fallback. The limits
    // in seconds above apply to the numeric forms only.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

Json ChatwootUser::toJson() const {
    // Custom attributes that are not an object are written as null, the same rule fromJson applies
    // when reading.
    return Json{{"identifier", textOrNull(identifier)},
                {"identifier_hash", textOrNull(identifierHash)},
                {"name", textOrNull(name)},
                {"email", textOrNull(email)},
                {"avatar_url", textOrNull(avatarUrl)},
                {"custom_attributes", customAttributes.is_object() ? customAttributes : Json()}};
}

ChatwootUser ChatwootUser::fromJson(const Json& json) {
    const Json attributes = lenient::member(json, "custom_attributes");
    return ChatwootUser{lenient::textAt(json, "identifier"), lenient::textAt(json, "identifier_hash"),
                        lenient::textAt(json, "name"),       lenient::textAt(json, "email"),
                        lenient::textAt(json, "avatar_url"), attributes.is_object() ? attributes : Json()};
}

Json ChatwootContact::toJson() const {
    return Json{{"id", id},
                {"source_id", sourceId.toStdString()},
                {"pubsub_token", pubsubToken.toStdString()},
                {"name", textOrNull(name)},
                {"email", textOrNull(email)}};
}

ChatwootContact ChatwootContact::fromJson(const Json& json) {
    // A contact without a token gets an empty one, and ChatwootRepository::listenForEvents() then
    // does not open the event socket.
    return ChatwootContact{lenient::intAt(json, "id").value_or(0),
                           lenient::textAt(json, "source_id").value_or(QString()),
                           lenient::textAt(json, "pubsub_token").value_or(QString()),
                           lenient::textAt(json, "name"), lenient::textAt(json, "email")};
}

Json ChatwootEventMessageUser::toJson() const {
    return Json{{"id", intOrNull(id)},
                {"avatar_url", textOrNull(avatarUrl)},
                {"name", textOrNull(name)},
                {"thumbnail", textOrNull(thumbnail)}};
}

ChatwootEventMessageUser ChatwootEventMessageUser::fromJson(const Json& json) {
    return ChatwootEventMessageUser{lenient::intAt(json, "id"), lenient::textAt(json, "avatar_url"),
                                    lenient::textAt(json, "name"), lenient::textAt(json, "thumbnail")};
}

std::optional<qint64> ChatwootMessage::createdAtMs() const {
    return createdAtMillis(createdAt);
}

Json ChatwootMessage::toJson() const {
    // The creation time and content attributes go out exactly as they were received, so a message
    // that is stored and read again keeps its original time form.
    Json out{{"id", id},
             {"content", textOrNull(content)},
             {"message_type", messageType},
             {"content_type", textOrNull(contentType)},
             {"content_attributes", contentAttributes},
             {"created_at", createdAt},
             {"conversation_id", intOrNull(conversationId)}};
    if (attachments)
        out["attachments"] = *attachments;
    if (sender)
        out["sender"] = sender->toJson();
    return out;
}

ChatwootMessage ChatwootMessage::fromJson(const Json& json) {
    ChatwootMessage m;
    m.id = lenient::intAt(json, "id").value_or(0);
    m.content = lenient::textAt(json, "content");
    // A missing type reads as 0, which is also the value of the contact's own messages.
    m.messageType = static_cast<int>(lenient::intAt(json, "message_type").value_or(0));
    m.contentType = lenient::textAt(json, "content_type");
    m.contentAttributes = lenient::member(json, "content_attributes");
    const Json& created = lenient::member(json, "created_at");
    // Only the type is checked here. A text that is no date is kept too, and createdAtMs() then
    // returns nothing for it.
    m.createdAt = created.is_number() || created.is_string() ? created : Json();
    m.conversationId = lenient::intAt(json, "conversation_id");
    // Anything but a list leaves the attachments unset, so toJson() omits the key; an empty list
    // is kept as an empty list.
    if (const Json& list = lenient::member(json, "attachments"); list.is_array())
        m.attachments = list;
    if (const Json& sender = lenient::member(json, "sender"); sender.is_object())
        m.sender = ChatwootEventMessageUser::fromJson(sender);
    return m;
}

Json ChatwootConversation::toJson() const {
    return Json{{"id", id}, {"inbox_id", intOrNull(inboxId)}, {"messages", messages}, {"contact", contact}};
}

ChatwootConversation ChatwootConversation::fromJson(const Json& json) {
    const Json& contact = lenient::member(json, "contact");
    // A contact that is not an object becomes null, so users of the record need to test only for
    // those two cases.
    return ChatwootConversation{lenient::intAt(json, "id").value_or(0), lenient::intAt(json, "inbox_id"),
                                lenient::arrayAt(json, "messages"), contact.is_object() ? contact : Json()};
}

Json ChatwootNewMessageRequest::toJson() const {
    return Json{{"content", content.toStdString()}, {"echo_id", echoId.toStdString()}};
}

Json ChatwootAction::toJson() const {
    // The inner object is dumped to text first, so "data" holds the string
    // {"action":"update_presence"} by default and not a nested object.
    return Json{{"identifier", identifier.toStdString()},
                {"command", command.toStdString()},
                {"data", Json{{"action", action.toStdString()}}.dump()}};
}

} // namespace solvane::chat
