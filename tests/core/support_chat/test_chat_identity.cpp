// What the support chat tells the chat server about the user: identity and custom attributes, as tables.
#include "support_chat/chat_account_bridge.h"
#include "support_chat/chat_timestamp.h"

#include "client_context.h"
#include "infra/secure_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using chat::Json;

// An argument of {} gives an absent field, not an empty string. The tables below depend on that
// difference.
chat::ChatwootUser record(std::optional<QString> identifier, std::optional<QString> name,
                          std::optional<QString> email) {
    chat::ChatwootUser u;
    u.identifier = std::move(identifier);
    u.name = std::move(name);
    u.email = std::move(email);
    return u;
}

TEST(ChatIdentity, IdentityFromUserInfoAndTheOpeningRecord) {
    const QString suffix = QStringLiteral("@mail.test");
    const QString guest = QStringLiteral("guest@solvane.test");
    const struct {
        const char* what;
        Json info;
        chat::ChatwootUser record;
        QString identifier;
        QString name;
        std::optional<QString> email;
    } cases[] = {
        {"account e-mail wins over the record", Json{{"email", "a@x.test"}},
         record(QStringLiteral("typed"), QStringLiteral("Typed"), QStringLiteral("typed")), "a@x.test",
         "a@x.test", QStringLiteral("a@x.test")},
        {"bare username gets the mail-domain suffix", Json{{"email", "alice"}}, record({}, {}, {}),
         "alice@mail.test", "alice@mail.test", QStringLiteral("alice@mail.test")},
        {"no user info: the record's e-mail", Json::object(),
         record(QStringLiteral("bob"), {}, QStringLiteral("bob")), "bob@mail.test", "bob@mail.test",
         QStringLiteral("bob@mail.test")},
        {"null e-mail in the info: the record's", Json{{"email", nullptr}},
         record({}, {}, QStringLiteral("c@x.test")), "c@x.test", "c@x.test", QStringLiteral("c@x.test")},
        {"guest from the login page", Json::object(),
         record(QStringLiteral("guest-1700000000000"), QStringLiteral("Guest"), {}), "guest-1700000000000",
         "Guest", std::nullopt},
        {"guest without a name is named by its identifier", Json::object(),
         record(QStringLiteral("guest-5"), {}, {}), "guest-5", "guest-5", std::nullopt},
        {"nothing at all: the guest e-mail and Guest", Json::object(), record({}, {}, {}),
         "guest@solvane.test", "Guest", std::nullopt},
        {"empty e-mail counts as none", Json{{"email", ""}},
         record(QStringLiteral("g"), QStringLiteral("G"), {}), "g", "G", std::nullopt},
        {"user info that is not an object is ignored", Json::array({1, 2}),
         record(QStringLiteral("g"), {}, {}), "g", "g", std::nullopt},
    };
    for (const auto& c : cases) {
        // A static function of its four arguments, so this table needs no client, channel or
        // login.
        const ChatIdentity identity = ChatAccountBridge::identityFrom(c.info, c.record, suffix, guest);
        EXPECT_EQ(identity.identifier, c.identifier) << c.what;
        EXPECT_EQ(identity.name, c.name) << c.what;
        // Both sides are optionals: a guest's e-mail must be absent, and an empty string would
        // fail.
        EXPECT_EQ(identity.email, c.email) << c.what;
    }
}

TEST(ChatIdentity, TimestampTable) {
    // Seconds since 1970 become UTC text with milliseconds: 1767225600 is 20454 days of 86400
    // seconds, hence midnight on 2026-01-01. A fraction is dropped, not rounded. A string must be
    // a number to its last character, so "12abc" gives nothing. Values too large for a date give
    // nothing either, such as 2^64-1, which would turn into -1 if forced into a signed 64-bit
    // integer.
    const struct {
        Json value;
        std::optional<QString> text;
    } cases[] = {
        {Json(1767225600), QStringLiteral("2026-01-01T00:00:00.000Z")},
        {Json("1767225600"), QStringLiteral("2026-01-01T00:00:00.000Z")},
        {Json(1767225600.9), QStringLiteral("2026-01-01T00:00:00.000Z")},
        {Json(0), QStringLiteral("1970-01-01T00:00:00.000Z")},
        {Json(-86400), QStringLiteral("1969-12-31T00:00:00.000Z")},
        {Json("12abc"), std::nullopt},
        {Json("soon"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(), std::nullopt},
        {Json(true), std::nullopt},
        {Json(1e300), std::nullopt},
        {Json("99999999999999999999"), std::nullopt},
        {Json(18446744073709551615ULL), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatTimestamp(c.value), c.text) << c.value.dump();
}

TEST(ChatIdentity, FlatAttributesLeaveOutAbsentValuesAndKeepTheirOrder) {
    QTemporaryDir dir;
    // A new client with default settings and its own preferences file has no sticky pin, so
    // sticky_ip is expected in none of the rows.
    ClientContext context({Settings::defaults(), dir.filePath(QStringLiteral("prefs.ini")),
                           std::make_shared<MemorySecureStore>()});
    ChatAccountBridge bridge({}, context.spx(), {});
    // created_at comes out as c_at and both times as text: 1767312000 is one day after 1767225600,
    // hence January 2nd. banned keeps its JSON type, 0 or true. Nulls and unreadable times are
    // left out, and the password is not passed on.
    const struct {
        Json info;
        Json attributes;
    } cases[] = {
        {Json{{"created_at", 1767225600}, {"expired_at", "1767312000"}, {"banned", 0}, {"password", "x"}},
         Json{{"c_at", "2026-01-01T00:00:00.000Z"},
              {"expired_at", "2026-01-02T00:00:00.000Z"},
              {"banned", 0}}},
        {Json{{"created_at", "not a time"}, {"banned", true}}, Json{{"banned", true}}},
        {Json{{"expired_at", nullptr}, {"banned", nullptr}}, Json::object()},
        {Json::object(), Json::object()},
        {Json(), Json::object()},
    };
    for (const auto& c : cases) {
        const Json attributes = bridge.buildFlatAttributes(c.info);
        EXPECT_EQ(attributes, c.attributes) << c.info.dump();
        // The text comparison is stricter than the one above: 0 and 0.0 are equal as JSON values
        // but are written differently.
        EXPECT_EQ(attributes.dump(), c.attributes.dump()) << "key order";
    }
}

} // namespace
} // namespace solvane
