// Reading the event socket's text messages: the socket's own messages, the conversation's events with what
// the repository acts on, and anything else as unreadable without touching its fields.
#include "chat_kit/chatwoot_event.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane::chat {
namespace {

using Kind = ChatwootEvent::Kind;

// The data argument is pasted in as raw JSON, so a case can pass an array or any other value as
// well as an object. The identifier is itself JSON held in a string, hence the escaped quotes.
QString eventText(const char* name, const char* data) {
    return QString::fromStdString(
        std::string(R"({"identifier":"{\"channel\":\"RoomChannel\"}","message":{"event":")") + name +
        R"(","data":)" + data + "}}");
}

// An event with an unknown name, such as conversation.read, is Other and keeps its JSON, while an
// unknown type, such as disconnect, is Unreadable. The last case nests 100000 arrays: reading it
// has to come back as Unreadable instead of exhausting the stack.
TEST(ChatEvent, KindsOfSocketMessagesAndEvents) {
    const struct {
        QString text;
        Kind kind;
    } cases[] = {
        {QStringLiteral(R"({"type":"welcome"})"), Kind::Welcome},
        {QStringLiteral(R"({"type":"ping","message":1765850000})"), Kind::Ping},
        {QStringLiteral(R"({"identifier":"x","type":"confirm_subscription"})"), Kind::ConfirmSubscription},
        {eventText("message.created", R"({"id":1,"message_type":1})"), Kind::MessageCreated},
        {eventText("message.updated", R"({"id":1})"), Kind::MessageUpdated},
        {eventText("conversation.typing_on", "{}"), Kind::TypingOn},
        {eventText("conversation.typing_off", "{}"), Kind::TypingOff},
        {eventText("conversation.status_changed", R"({"id":7,"status":"resolved"})"), Kind::StatusChanged},
        {eventText("presence.update", R"({"users":{"1":"online"}})"), Kind::PresenceUpdate},
        {eventText("conversation.read", "{}"), Kind::Other},
        {eventText("message.created", "[1,2]"), Kind::MessageCreated}, // data not an object reads as empty
        {QStringLiteral(R"({"type":"disconnect"})"), Kind::Unreadable},
        {QStringLiteral(R"({"message":{"event":7}})"), Kind::Unreadable},
        {QStringLiteral(R"({"message":"message.created"})"), Kind::Unreadable},
        {QStringLiteral(R"([{"type":"welcome"}])"), Kind::Unreadable},
        {QStringLiteral("welcome"), Kind::Unreadable},
        {QStringLiteral(""), Kind::Unreadable},
        {QString(QStringLiteral("[")).repeated(100000), Kind::Unreadable},
    };
    for (const auto& c : cases) {
        const ChatwootEvent event = ChatwootEvent::read(c.text);
        // Only the first 80 characters go into a failure message, as one of the texts is 100000
        // characters long.
        EXPECT_EQ(event.kind, c.kind) << c.text.left(80).toStdString();
        // raw is null exactly for Unreadable, so a reader of the event can rely on it for every
        // other kind, Other included.
        EXPECT_EQ(event.raw.is_null(), c.kind == Kind::Unreadable) << c.text.left(80).toStdString();
    }
}

// The echo id is read into the event itself, beside the message and not as part of it.
TEST(ChatEvent, CarriesWhatTheRepositoryActsOn) {
    const ChatwootEvent created = ChatwootEvent::read(
        eventText("message.created",
                  R"({"id":42,"content":"连不上","message_type":0,"conversation_id":7,"echo_id":"e-1"})"));
    EXPECT_EQ(created.message.id, 42);
    EXPECT_EQ(created.message.content, QStringLiteral("连不上"));
    EXPECT_EQ(created.echoId, QStringLiteral("e-1"));

    // The id is the string "7" here and a number in the table above; conversationId must come out
    // as the integer 7 for the comparison with a stored conversation to work.
    const ChatwootEvent resolved =
        ChatwootEvent::read(eventText("conversation.status_changed", R"({"id":"7","status":"resolved"})"));
    EXPECT_EQ(resolved.status, QStringLiteral("resolved"));
    EXPECT_EQ(resolved.conversationId, 7);

    // One user whose value is the string "online" is enough, wherever it stands in the object. The
    // values true and ["online"] do not count, and users given as an array or null reads as nobody
    // online without an exception.
    const struct {
        const char* users;
        bool online;
    } presence[] = {
        {R"({"1":"offline","2":"online"})", true},
        {R"({"1":"offline","2":"busy"})", false},
        {R"({"1":true,"2":["online"]})", false},
        {R"(["online"])", false},
        {"null", false},
    };
    for (const auto& c : presence) {
        const std::string data = std::string(R"({"users":)") + c.users + "}";
        EXPECT_EQ(ChatwootEvent::read(eventText("presence.update", data.c_str())).online, c.online)
            << c.users;
    }
}

} // namespace
} // namespace solvane::chat
