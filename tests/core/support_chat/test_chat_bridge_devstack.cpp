// The attribute push against the devstack's chat server, and the bind directive applying pins to the account
// channel against the devstack's account service.
#include "core/chat_kit/chat_kit_fixture.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "channel/secure_proxy.h"
#include "client_context.h"
#include "common/bind_signature.h"
#include "devstack/service_client.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/wait.h"
#include "support_chat/chat_account_bridge.h"

#include <QFile>

namespace solvane::test {
namespace {

using nlohmann::json;

// Tests share one client through context(): the bridges a test makes all work on the same spx
// channel and preferences, so pins applied by one bridge show in storedPins() and are seen by the
// next. The secure store is kept in memory.
class ChatBridgeDevstackTest : public ChatKitDevstackTest {
protected:
    // Made on first use, since it reads the profile of the running devstack. Later calls return
    // the same object, so a login or a bound pin lasts until the end of the test.
    ClientContext& context() {
        if (!context_)
            context_ = std::make_unique<ClientContext>(ClientContext::Options{
                Settings::fromFile(devstack_->profilePath()), dir_.filePath(QStringLiteral("prefs.ini")),
                std::make_shared<MemorySecureStore>()});
        return *context_;
    }
    // The bridge as the chat page makes it; `bindKey` and `baseUrl` replace the profile's when given.
    ChatAccountBridge bridge(chat::ChatwootUser record, std::optional<QString> bindKey = std::nullopt,
                             std::optional<QString> baseUrl = std::nullopt) {
        const Settings& s = context().settings();
        // A given value replaces the profile's even when it is an empty string: bindKey =
        // QString() makes a bridge with no operator key, while std::nullopt keeps the configured
        // one.
        return ChatAccountBridge({baseUrl.value_or(s.chatBaseUrl), s.chatInboxToken, s.mailDomainSuffix,
                                  s.guestEmail, QSslCertificate::fromPath(s.extraCaBundle),
                                  std::chrono::milliseconds(20000), bindKey.value_or(s.chatBindKey)},
                                 context().spx(), std::move(record));
    }
    // A preference that was not written yet reads as an empty list, so callers can compare before
    // and after without a special case for a first run.
    QStringList storedPins() {
        return context()
            .preferences()
            .getStringList(QStringLiteral("spx_persisted_pins"))
            .value_or(QStringList());
    }
    // The prefix is "bind:" and a space, then the compact JSON in base64. Tests that take a
    // directive apart with mid(5) cut off the five characters of "bind:" and leave the space.
    static QString bindOf(const json& value) {
        return QStringLiteral("bind: ") +
               QString::fromLatin1(QByteArray::fromStdString(value.dump()).toBase64());
    }
    // The directive for `pins` signed by the devstack with the operator's key.
    static QString signedBindOf(const json& pins) {
        // The devstack builds and signs the whole message, so this is the one helper here whose
        // result verifies with the profile's own bind key. A failed call is recorded by the status
        // check, and a missing "content" gives an empty string.
        const ChatAnswer answer = console_->console("POST", "/bind", json{{"pins", pins}});
        EXPECT_EQ(answer.status, 200);
        return QString::fromStdString(answer.body.value("content", ""));
    }
    // A directive in the signed form with `pinsText` signed by `keys`.
    static QString signedWith(const protocol::BindKeyPair& keys, const std::string& pinsText) {
        // The pins travel as a JSON string, not as a nested array, because the signature is over
        // that exact text. It also lets a test sign text that is not a list of pins or not even
        // JSON.
        return bindOf(json{{"pins", pinsText}, {"signature", protocol::signBindPins(keys, pinsText)}});
    }

    // Empty until context() is first called. GoogleTest makes a new fixture object for each test,
    // so no test inherits another's client.
    std::unique_ptr<ClientContext> context_;
};

TEST_F(ChatBridgeDevstackTest, GuestPushCarriesIdentityAndOnlyStickyIpAndLastActive) {
    LogCapture capture;
    chat::ChatwootUser guest;
    guest.identifier = QStringLiteral("guest-1700000000123");
    guest.name = QStringLiteral("Guest");
    // The temporary bridge lives until the end of this statement, that is until wait() has
    // returned, so the push does not outlive the object it runs on.
    wait(bridge(guest).pushCustomAttributes());
    EXPECT_TRUE(capture.contains(QStringLiteral("[Chatwoot] PATCH success! Attributes updated.")))
        << capture.lines().join(QLatin1Char('\n')).toStdString();

    // Null means "not seen". Both are filled from the server's record of requests below and
    // checked with ASSERT before they are read.
    json post;
    json patch;
    for (const auto& entry : console_->console("GET", "/received").body) {
        if (entry["via"] != "http")
            continue;
        // The POST is found by the guest's identifier, so contacts created by other pushes are
        // passed over.
        if (entry["method"] == "POST" && entry["body"].value("identifier", "") == "guest-1700000000123")
            post = entry["body"];
        // A PATCH counts only once the guest's POST was found, which leaves out PATCH requests
        // listed before it.
        if (entry["method"] == "PATCH" && !post.is_null())
            patch = entry["body"];
    }
    ASSERT_FALSE(post.is_null());
    // Key order is checked on the raw text because nlohmann::json sorts object keys when it
    // parses: in the parsed body "custom_attributes" would come before "identifier" whatever was
    // sent.
    EXPECT_NE(
        console_->console("GET", "/received")
            .raw.find(
                R"({"identifier":"guest-1700000000123","name":"Guest","email":null,"custom_attributes":{)"),
        std::string::npos)
        << "keys in their order";
    EXPECT_EQ(post["name"], "Guest");
    EXPECT_TRUE(post["email"].is_null());
    std::vector<std::string> keys;
    for (const auto& [key, value] : post["custom_attributes"].items())
        keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>{"last_active_at"}); // no sticky pin yet, no account
    ASSERT_FALSE(patch.is_null());
    // The values are compared too, so the PATCH has to repeat the same last_active_at as the POST.
    EXPECT_EQ(patch["custom_attributes"], post["custom_attributes"]);
    for (const QString& secret : {context().settings().signingKey, context().settings().aesKeySeed})
        EXPECT_EQ(post.dump().find(secret.toStdString()), std::string::npos);
}

TEST_F(ChatBridgeDevstackTest, LoggedInUserIsKnownByTheAccountsEmailWithItsAttributesAndNoSecrets) {
    QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const json demo = json::parse(file.readAll().toStdString());
    const QString email = QString::fromStdString(demo["email"].get<std::string>());
    const QString password = QString::fromStdString(demo["password"].get<std::string>());
    // The login comes first because preloadAll() loads the data of the logged-in account, and the
    // bridge below is expected to know that account's e-mail.
    wait(context().api().login(email, password));
    wait(context().appData().preloadAll());

    // The record the chat was opened with names someone else; the account's e-mail wins.
    ChatAccountBridge chat = bridge(user(QStringLiteral("typed-name")));
    const ChatIdentity identity = chat.buildIdentity();
    EXPECT_EQ(identity.identifier, email);
    EXPECT_EQ(identity.email, email);
    // buildIdentity() goes first: the user info it returns with the identity is the input from
    // which the flat attributes are made.
    const chat::Json attributes = chat.buildFlatAttributes(identity.userInfo);
    std::vector<std::string> keys;
    for (const auto& [key, value] : attributes.items())
        keys.push_back(key);
    // chat::Json keeps insertion order, so this fixes the order as well as the set of keys.
    // last_active_at is not among them: it is added by the push and looked for in the received
    // text below.
    EXPECT_EQ(keys, (std::vector<std::string>{"c_at", "expired_at", "banned", "sticky_ip"}));
    EXPECT_EQ(attributes["sticky_ip"], context().spx().currentStickyIp()->toStdString());

    // Emptying the server's record leaves only the push below in it, so the searches of the raw
    // text speak about that push alone.
    ASSERT_EQ(console_->console("POST", "/received/clear").status, 200);
    wait(chat.pushCustomAttributes());
    const std::string received = console_->console("GET", "/received").raw;
    // Finding the e-mail and last_active_at first proves that the push arrived. Without that, the
    // searches for secrets would also pass on an empty record.
    EXPECT_NE(received.find(email.toStdString()), std::string::npos);
    EXPECT_NE(received.find("\"last_active_at\""), std::string::npos);
    const auto auth = wait(context().secureStore().read(QStringLiteral("Authorization")));
    const auto token = wait(context().secureStore().read(QStringLiteral("token")));
    // Both tokens are dereferenced in the list below, so the test must stop here if the login did
    // not store them.
    ASSERT_TRUE(auth && token);
    for (const QString& secret :
         {password, *auth, *token, context().settings().signingKey, context().settings().aesKeySeed})
        EXPECT_EQ(received.find(secret.toStdString()), std::string::npos)
            << "a secret reached the chat server: " << secret.toStdString();
}

TEST_F(ChatBridgeDevstackTest, PushFailuresAreOneLogLineAndNoError) {
    const std::string contacts = "/inboxes/" + console_->inboxToken() + "/contacts";
    // Sets a fault on the contacts path, makes one push, clears the faults again and returns the
    // log lines with the number of PATCH requests that arrived. The fault is given as further
    // query parameters, so it starts with "&".
    auto attempt = [&](const std::string& fault) {
        EXPECT_EQ(console_->console("POST", "/faults?path=" + contacts + fault).status, 200);
        LogCapture capture;
        // The server's record keeps growing during the test, so PATCH requests are counted as the
        // difference between before and after.
        const int patches = console_->receivedCount(contacts, "PATCH");
        wait(bridge(chat::ChatwootUser{}).pushCustomAttributes());
        EXPECT_EQ(console_->console("POST", "/faults").status, 200);
        return std::pair{capture.linesOf(QStringLiteral("Chatwoot")),
                         console_->receivedCount(contacts, "PATCH") - patches};
    };
    {
        const auto [lines, patches] = attempt("&status=200&times=1"); // an answer without "source_id"
        EXPECT_TRUE(lines.contains(QStringLiteral("Warning: source_id not found in POST response")));
        // The PATCH is addressed with the source_id from the POST's answer. Without one there is
        // nowhere to send it, so the push ends after the first request.
        EXPECT_EQ(patches, 0);
    }
    for (const char* status : {"404", "503"}) {
        const auto [lines, patches] = attempt(std::string("&status=") + status + "&times=1");
        // Exactly one matching line is wanted, for example "POST failed code=404 body=". wait()
        // returning normally shows that the failure did not come out of the push as an exception.
        EXPECT_TRUE(
            lines.filter(QStringLiteral("POST failed code=%1 body=").arg(QLatin1String(status))).size() == 1)
            << lines.join(QLatin1Char('\n')).toStdString();
        // The answer's body is not logged, only its size.
        EXPECT_TRUE(lines.filter(QStringLiteral("{\"error\":")).isEmpty());
        EXPECT_EQ(patches, 0);
    }
    {
        // The PATCH refused: logged with its status.
        const std::string fault = "&status=500&times=1";
        // The slash after "contacts" aims the fault at the paths below it, where the PATCH goes.
        // The POST to the collection itself still succeeds, so the push gets as far as the PATCH.
        EXPECT_EQ(console_->console("POST", "/faults?path=" + contacts + "/" + fault).status, 200);
        LogCapture capture;
        wait(bridge(chat::ChatwootUser{}).pushCustomAttributes());
        EXPECT_EQ(capture.linesOf(QStringLiteral("Chatwoot"))
                      .filter(QStringLiteral("PATCH failed code=500"))
                      .size(),
                  1);
        EXPECT_EQ(console_->console("POST", "/faults").status, 200);
    }
}

TEST_F(ChatBridgeDevstackTest, BindDirectiveWithValidPinsMovesTheChannelToThem) {
    ServiceClient service(*devstack_);
    const json pins = json::array(
        {{{"ip", "127.0.0.13"}, {"host", service.frontHost()}, {"sha", service.pinFor("127.0.0.13")}},
         {{"ip", "127.0.0.99"}, {"host", service.frontHost()}}}); // no "sha": not a pin
    // The address must not be stored yet, otherwise the checks below could pass without the
    // directive having done anything.
    ASSERT_FALSE(storedPins().contains(QStringLiteral("127.0.0.13")));
    LogCapture capture;
    // This bridge is gone at the end of the statement. The move awaited below therefore has to be
    // carried by the channel in the context, not by the bridge.
    bridge({}).handleBindPayload(signedBindOf(pins));
    // The logged number counts the entries of the directive, two here. The entry without "sha"
    // drops out later, which is why a single pin is stored.
    EXPECT_TRUE(capture.contains(QStringLiteral("[Chat] bind directive applied, pins=2")));
    // The channel changes its address some time after handleBindPayload() returns, so the event
    // loop is pumped until the new one shows.
    ASSERT_TRUE(pumpUntil([&] { return context().spx().currentStickyIp() == QStringLiteral("127.0.0.13"); }))
        << capture.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storedPins().size(), 1);
    // The account service answers through the bound pin.
    EXPECT_TRUE(wait(context().api().refreshDomains()));
}

TEST_F(ChatBridgeDevstackTest, UnsignedForgedOrMalformedBindPayloadsLogAndChangeNothing) {
    ServiceClient service(*devstack_);
    const json valid = json::array(
        {{{"ip", "127.0.0.12"}, {"host", service.frontHost()}, {"sha", service.pinFor("127.0.0.12")}}});
    // A key pair the profile does not know. With the profile's key its signatures are refused;
    // with its public key given as bindKey they verify, which lets signed but unusable text reach
    // the parser.
    const protocol::BindKeyPair stranger = protocol::generateBindKeyPair();
    // Used whole in the cases without a key and without TLS. In the changed-text case only its
    // signature is taken and set beside an empty list of pins; the base64 decoder skips the space
    // that mid(5) leaves in front.
    const QString signedValid = signedBindOf(valid);
    // Each row is a message, the log line it must cause, and the key and base URL to use instead
    // of the profile's. Rows that leave the last two out run with the configured values.
    const struct {
        QString content;
        QString line;
        std::optional<QString> bindKey = std::nullopt;
        std::optional<QString> baseUrl = std::nullopt;
    } cases[] = {
        // The earlier unsigned form, a signature by another key, a signed text changed afterwards, no key to
        // check with, and a chat over plain HTTP: refused.
        {bindOf(valid), QStringLiteral("[Chat] bind directive refused: not signed")},
        {bindOf(json{{"pins", valid.dump()}}), QStringLiteral("[Chat] bind directive refused: not signed")},
        {signedWith(stranger, valid.dump()),
         QStringLiteral(
             "[Chat] bind directive refused: the signature does not verify with the operator's key")},
        {bindOf(json{
             {"pins", json::array().dump()},
             {"signature", json::parse(QByteArray::fromBase64(signedValid.mid(5).toLatin1()).toStdString())
                               .at("signature")}}),
         QStringLiteral(
             "[Chat] bind directive refused: the signature does not verify with the operator's key")},
        {signedValid, QStringLiteral("[Chat] bind directive refused: no operator key is configured"),
         QString()},
        {signedValid, QStringLiteral("[Chat] bind directive refused: the chat does not run over TLS"),
         std::nullopt, QString::fromStdString(console_->plainUrl())},
        // Signed but not a list of pins, or not JSON at all.
        {signedWith(stranger, json{{"ip", "127.0.0.12"}}.dump()),
         QStringLiteral("[Chat] bind directive: payload not a list"),
         QString::fromStdString(stranger.publicKeyBase64)},
        {signedWith(stranger, "[{\"ip\":"), QStringLiteral("[Chat] bind directive parse error: "),
         QString::fromStdString(stranger.publicKeyBase64)},
        {QStringLiteral("bind:   \t "), QStringLiteral("[Chat] bind directive parse error: ")},
        {QStringLiteral("bind: not*base64!"), QStringLiteral("[Chat] bind directive parse error: ")},
        {QStringLiteral("bind: ") + QString::fromLatin1(QByteArray("\xff\xfe[]").toBase64()),
         QStringLiteral("[Chat] bind directive parse error: ")},
        {QStringLiteral("bind: ") + QString::fromLatin1(QByteArray("[{\"ip\":").toBase64()),
         QStringLiteral("[Chat] bind directive parse error: ")},
        // Nested far deeper than any list of pins: refused before anything recursive touches it.
        {QStringLiteral("bind: ") +
             QString::fromLatin1((QByteArray(100000, '[') + QByteArray(100000, ']')).toBase64()),
         QStringLiteral("[Chat] bind directive parse error: JSON nested deeper than 128 levels")},
    };
    // Taken once before the loop and compared after the last message, so a pin stored by any of
    // the cases shows up at the end.
    const QStringList before = storedPins();
    for (const auto& c : cases) {
        LogCapture capture;
        bridge({}, c.bindKey, c.baseUrl).handleBindPayload(c.content);
        // filter() matches part of a line, so the rows ending in "parse error: " accept whatever
        // detail the parser adds. The count of one also catches a refusal logged twice.
        EXPECT_EQ(capture.lines().filter(c.line).size(), 1)
            << c.content.toStdString() << "\n"
            << capture.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(capture.contains(QStringLiteral("applied")));
    }
    // Not directives at all: nothing is logged.
    for (const QString& content : {QStringLiteral(" bind:") + bindOf(valid).mid(5), QStringLiteral("Bind:x"),
                                   QStringLiteral("hello")}) {
        LogCapture capture;
        // The prefix must stand at the very start and in lower case: a leading space or a capital
        // B makes the message ordinary chat text, even with a well-formed payload behind it.
        bridge({}).handleBindPayload(content);
        EXPECT_TRUE(capture.linesOf(QStringLiteral("Chat")).isEmpty()) << content.toStdString();
    }
    // A message may have no text at all. That must be accepted quietly and leave the pins as they
    // were.
    bridge({}).handleBindPayload(std::nullopt);
    EXPECT_EQ(storedPins(), before);
}

} // namespace
} // namespace solvane::test
