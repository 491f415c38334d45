// Records of the chat kit: created_at in both of the server's forms, lenient reading, the wire forms sent.
#include "chat_kit/chatwoot_client_exception.h"
#include "chat_kit/chatwoot_records.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace solvane::chat {
namespace {

// Each case is a JSON value and the milliseconds expected from it, with nullopt meaning that no
// time could be read. Seconds count the same as a number or as a digit text, and a fraction
// survives: 1767225600.5 gives 1767225600500.
TEST(ChatRecords, CreatedAtReadsIntegerSecondsAndIsoTexts) {
    // Built from local wall time at run time, so the case without a zone holds in whatever time
    // zone the test machine is set to.
    const qint64 localNoon = QDateTime(QDate(2026, 1, 2), QTime(12, 0)).toMSecsSinceEpoch();
    const struct {
        Json value;
        std::optional<qint64> ms;
    } cases[] = {
        {Json(1767225600), 1767225600000LL},
        {Json("1767225600"), 1767225600000LL},
        {Json("2026-01-01T00:00:00Z"), 1767225600000LL},
        {Json("2026-01-01T00:00:00.250Z"), 1767225600250LL},
        {Json("2026-01-01T08:00:00+08:00"), 1767225600000LL},
        {Json("2026-01-02T12:00:00"), localNoon}, // no zone: local time
        {Json(1767225600.5), 1767225600500LL},
        {Json("yesterday"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(), std::nullopt},
        {Json::object(), std::nullopt},
        // Outside years 1 to 9999: no time, never an overflow.
        {Json(1e300), std::nullopt},
        {Json(-1e300), std::nullopt},
        {Json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {Json(std::numeric_limits<std::int64_t>::max()), std::nullopt},
        {Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {Json("9223372036854775807"), std::nullopt},
        {Json(253402300799LL), 253402300799000LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(createdAtMillis(c.value), c.ms) << c.value.dump();
}

// The wire object deliberately mixes types: id and message_type arrive as digit texts and are
// still read as numbers, while the numeric content is not turned into text and counts as absent.
TEST(ChatRecords, MessageKeepsTheServersFormsAndReadsOddValuesAsAbsent) {
    const Json wire = Json::parse(R"({"id":"42","content":7,"message_type":"1","content_type":"text",
        "content_attributes":{},"created_at":1767225600,"conversation_id":3,
        "sender":{"id":1,"name":"Agent"}})");
    const ChatwootMessage m = ChatwootMessage::fromJson(wire);
    EXPECT_EQ(m.id, 42);
    EXPECT_FALSE(m.content.has_value());
    EXPECT_EQ(m.messageType, 1);
    EXPECT_FALSE(m.attachments.has_value());
    ASSERT_TRUE(m.sender);
    EXPECT_EQ(m.sender->name, QStringLiteral("Agent"));
    // On the way back created_at stays the integer it arrived as, and a list that was absent is
    // left out rather than written as null. Reading the result again must give the same time.
    const Json again = m.toJson();
    EXPECT_EQ(again["created_at"], 1767225600);
    EXPECT_FALSE(again.contains("attachments"));
    EXPECT_EQ(ChatwootMessage::fromJson(again).createdAtMs(), 1767225600000LL);
    // A value that is not an object yields a default message with id 0 instead of an exception.
    EXPECT_EQ(ChatwootMessage::fromJson(Json::array()).id, 0);
}

TEST(ChatRecords, PresenceActionDataIsAJsonText) {
    const Json action =
        ChatwootAction{QStringLiteral("{\"channel\":\"RoomChannel\",\"pubsub_token\":\"t\"}")}.toJson();
    EXPECT_EQ(action["command"], "message");
    ASSERT_TRUE(action["data"].is_string());
    // The text is parsed before it is compared, so its spacing does not matter.
    EXPECT_EQ(Json::parse(action["data"].get<std::string>()), Json({{"action", "update_presence"}}));
}

// The echo id travels as data, which lets a handler tell which message failed to send; text()
// joins all three parts.
TEST(ChatRecords, ExceptionCarriesTypeCauseAndData) {
    const ChatwootClientException e(QStringLiteral("404 Not Found"),
                                    ChatwootClientExceptionType::SEND_MESSAGE_FAILED,
                                    QStringLiteral("echo-1"));
    EXPECT_EQ(e.cause(), QStringLiteral("404 Not Found"));
    EXPECT_EQ(typeName(e.type()), QStringLiteral("SEND_MESSAGE_FAILED"));
    EXPECT_EQ(e.data(), QStringLiteral("echo-1"));
    EXPECT_EQ(e.text(),
              QStringLiteral(
                  "ChatwootClientException(type: SEND_MESSAGE_FAILED, cause: 404 Not Found, data: echo-1)"));
}

} // namespace
} // namespace solvane::chat
