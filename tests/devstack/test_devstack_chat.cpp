// The devstack's support-chat server: the public client API over HTTPS (and its plain-HTTP form) with curl,
// the event socket over wss with Qt's WebSocket client, and the agent console.
#include "devstack/chat_devstack_test.h"
#include "support/pump.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace solvane::test {
namespace {

using json = nlohmann::json;

// Adds a shared first step to the base fixture. Each test passes an identifier of its own, since a
// known identifier would return the contact of an earlier test instead of a new one.
class DevstackChatTest : public ChatDevstackTest {
protected:
    // A new contact with one conversation: (contact, conversation).
    static std::pair<json, json> contactWithConversation(const std::string& identifier) {
        const ChatAnswer contact = console_->api("POST", console_->contactsPath(),
                                                 json{{"identifier", identifier}, {"name", identifier}});
        // EXPECT is used because ASSERT cannot stop a function that returns a value. After a
        // failure the test goes on with whatever body came back.
        EXPECT_EQ(contact.status, 200) << contact.raw;
        const ChatAnswer conversation = console_->api(
            "POST", console_->contactsPath() + "/" + contact.body.value("source_id", "") + "/conversations");
        EXPECT_EQ(conversation.status, 200) << conversation.raw;
        return {contact.body, conversation.body};
    }
};

// Collects every text of one event-socket connection.
class SocketProbe {
public:
    // Trusts the certificates in the given file and bypasses any system proxy. The handlers are
    // connected before open(), so the welcome text cannot arrive unseen. They capture this, which
    // ties the probe to its place in memory.
    SocketProbe(const std::string& url, const std::string& caFile) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
        socket_.setSslConfiguration(tls);
        socket_.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            received.push_back(json::parse(text.toStdString()));
        });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed = true; });
        socket_.open(QUrl(QString::fromStdString(url)));
    }
    void send(const json& message) { socket_.sendTextMessage(QString::fromStdString(message.dump())); }
    // The first text after `from` whose members match, waiting for it.
    std::optional<json> next(const std::function<bool(const json&)>& match, std::size_t* from = nullptr) {
        // The list is scanned again from the starting point each time the condition is checked, so
        // a text that arrived before the call is found as well. On a match the cursor moves just
        // past it: a welcome at index 0 leaves 1. Texts skipped on the way are not seen by later
        // calls with the same cursor. Without a match the result is empty and the cursor stays
        // where it was.
        std::size_t start = from ? *from : 0;
        std::optional<json> found;
        pumpUntil([&] {
            for (std::size_t i = start; i < received.size(); ++i)
                if (match(received[i])) {
                    found = received[i];
                    if (from)
                        *from = i + 1;
                    return true;
                }
            return false;
        });
        return found;
    }

    // Kept in order of arrival and never shortened, so a caller's cursor stays valid.
    std::vector<json> received;
    bool closed = false;

private:
    // Declared last and therefore destroyed first: a signal sent while the socket closes still
    // finds received and closed alive.
    QWebSocket socket_;
};

// The protocol carries the identifier as a JSON text inside the JSON message. nlohmann::json sorts
// object keys, so equal tokens give equal text and the tests can compare it directly with what the
// server sends back.
std::string identifierFor(const std::string& token) {
    return json{{"channel", "RoomChannel"}, {"pubsub_token", token}}.dump();
}

// Checks field names and types rather than just status codes, because a client reads these members
// by name.
TEST_F(DevstackChatTest, PublicApiAnswersInTheServersWireForm) {
    const auto [contact, conversation] = contactWithConversation("wire-form@solvane.test");
    for (const char* key : {"id", "source_id", "pubsub_token", "name", "email"})
        EXPECT_TRUE(contact.contains(key)) << key;
    EXPECT_TRUE(conversation["id"].is_number_integer());
    EXPECT_EQ(conversation["status"], "open");
    EXPECT_TRUE(conversation["inbox_id"].is_number_integer());
    EXPECT_TRUE(conversation["messages"].is_array());
    EXPECT_EQ(conversation["contact"]["source_id"], contact["source_id"]);

    const std::string messages = console_->contactsPath() + "/" + contact["source_id"].get<std::string>() +
                                 "/conversations/" + std::to_string(conversation["id"].get<long long>()) +
                                 "/messages";
    std::vector<long long> ids;
    // Two more than the 20 messages the list returns, so the cut can be seen.
    for (int i = 0; i < 22; ++i) {
        const ChatAnswer sent =
            console_->api("POST", messages,
                          json{{"content", "m" + std::to_string(i)}, {"echo_id", "e" + std::to_string(i)}});
        ASSERT_EQ(sent.status, 200) << sent.raw;
        // The echo id is sent but not returned here. It comes back in the socket event, which the
        // event socket test checks.
        EXPECT_FALSE(sent.body.contains("echo_id"));
        EXPECT_FALSE(sent.body.contains("attachments"));
        // 0 marks a message from the contact; one written through the agent console has 1.
        EXPECT_EQ(sent.body["message_type"], 0);
        EXPECT_EQ(sent.body["content_type"], "text");
        EXPECT_TRUE(sent.body["content_attributes"].is_object());
        EXPECT_TRUE(sent.body["created_at"].is_number_integer());
        EXPECT_EQ(sent.body["conversation_id"], conversation["id"]);
        ids.push_back(sent.body["id"].get<long long>());
    }
    const ChatAnswer latest = console_->api("GET", messages);
    ASSERT_EQ(latest.status, 200);
    // The first two messages fall out: entry 0 must be ids[2] and entry 19 must be ids[21].
    ASSERT_EQ(latest.body.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(latest.body[i]["id"], ids[i + 2]) << "latest 20, oldest first";

    // The plain-HTTP form serves the same state.
    const ChatAnswer plain = console_->api("GET", messages, std::nullopt, false);
    EXPECT_EQ(plain.status, 200);
    // Whole bodies are compared, so any difference between the two forms fails, not just a missing
    // message.
    EXPECT_EQ(plain.body, latest.body);

    const ChatAnswer list = console_->api(
        "GET", console_->contactsPath() + "/" + contact["source_id"].get<std::string>() + "/conversations");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body.size(), 1u);
    EXPECT_EQ(list.body[0]["id"], conversation["id"]);

    const ChatAnswer patched =
        console_->api("PATCH", console_->contactsPath() + "/" + contact["source_id"].get<std::string>(),
                      json{{"custom_attributes", {{"plan", "gold"}}}});
    EXPECT_EQ(patched.status, 200);
}

// As the real server: a contact created again with a known identifier is the same contact (which takes the
// new name) tied to the inbox once more, with its own source id and pubsub token and none of the
// conversations of the first tie, which stays as it was.
TEST_F(DevstackChatTest, AKnownIdentifierIsTheSameContactWithANewSourceAndToken) {
    const auto [first, conversation] = contactWithConversation("twice@solvane.test");
    const ChatAnswer again =
        console_->api("POST", console_->contactsPath(),
                      json{{"identifier", "twice@solvane.test"}, {"name", "Second Device"}});
    ASSERT_EQ(again.status, 200) << again.raw;
    // The contact id stays the same while source id and token are new. Code that needs to tell
    // devices apart has to use the source id.
    EXPECT_EQ(again.body["id"], first["id"]);
    EXPECT_EQ(again.body["name"], "Second Device");
    EXPECT_NE(again.body["source_id"], first["source_id"]);
    EXPECT_NE(again.body["pubsub_token"], first["pubsub_token"]);

    // Lists conversations by source id, the part that differs between the two ties. It captures
    // nothing because console_ is static.
    const auto conversationsOf = [](const json& contact) {
        return console_->api("GET", console_->contactsPath() + "/" + contact["source_id"].get<std::string>() +
                                        "/conversations");
    };
    const ChatAnswer fresh = conversationsOf(again.body);
    ASSERT_EQ(fresh.status, 200);
    EXPECT_TRUE(fresh.body.empty());
    const ChatAnswer old = conversationsOf(first);
    ASSERT_EQ(old.status, 200);
    ASSERT_EQ(old.body.size(), 1u);
    EXPECT_EQ(old.body[0]["id"], conversation["id"]);
    // The new name shows through the old source id too, so both ties lead to one contact record
    // and not to a copy.
    const ChatAnswer oldContact =
        console_->api("GET", console_->contactsPath() + "/" + first["source_id"].get<std::string>());
    EXPECT_EQ(oldContact.body["name"], "Second Device");
}

// Each path is wrong at one level, inbox, contact or conversation, with valid parts before it.
// That way each lookup has to fail by itself.
TEST_F(DevstackChatTest, UnknownInboxContactOrConversationIs404) {
    const auto [contact, conversation] = contactWithConversation("not-found@solvane.test");
    const std::string source = contact["source_id"];
    const std::string base = console_->contactsPath();
    const struct {
        const char* method;
        std::string path;
    } cases[] = {
        {"POST", "/public/api/v1/inboxes/UnknownInboxToken0000000/contacts"},
        {"GET", base + "/no-such-contact"},
        {"POST", base + "/no-such-contact/conversations"},
        {"GET", base + "/" + source + "/conversations/999999/messages"},
        {"POST", base + "/" + source + "/conversations/999999/messages"},
    };
    // The POST requests send an empty object without any content, so the unknown path has to be
    // reported ahead of missing fields.
    for (const auto& c : cases)
        EXPECT_EQ(console_->api(c.method, c.path, json::object()).status, 404) << c.method << " " << c.path;
}

// The fault is aimed at this contact by its source id, which is part of the request path. With
// times=1 the first request fails and the second passes. Without a count the fault stays until a
// POST to /faults without parameters clears it.
TEST_F(DevstackChatTest, PathFaultsAnswerTheirStatusTheGivenNumberOfTimes) {
    const auto [contact, conversation] = contactWithConversation("faults@solvane.test");
    const std::string path = console_->contactsPath() + "/" + contact["source_id"].get<std::string>();
    ASSERT_EQ(console_
                  ->console("POST",
                            "/faults?path=" + contact["source_id"].get<std::string>() + "&status=401&times=1")
                  .status,
              200);
    EXPECT_EQ(console_->api("GET", path).status, 401);
    EXPECT_EQ(console_->api("GET", path).status, 200);
    ASSERT_EQ(
        console_->console("POST", "/faults?path=" + contact["source_id"].get<std::string>() + "&status=503")
            .status,
        200);
    // Asked twice to show that a fault without a count is not used up by the first request.
    EXPECT_EQ(console_->api("GET", path).status, 503);
    EXPECT_EQ(console_->api("GET", path).status, 503);
    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    EXPECT_EQ(console_->api("GET", path).status, 200);
    // A status that is not a number is refused instead of being stored as a fault.
    EXPECT_EQ(console_->console("POST", "/faults?path=x&status=abc").status, 400);
}

// Walks through one connection from welcome to disconnect. The steps share one cursor, so each
// wait begins after the text found before it, and events have to be expected in the order in which
// they are triggered.
TEST_F(DevstackChatTest, EventSocketSubscribesKnownTokensAndCarriesEvents) {
    const auto [contact, conversation] = contactWithConversation("socket@solvane.test");
    const std::string token = contact["pubsub_token"];
    const long long conversationId = conversation["id"];
    std::string wss = console_->baseUrl();
    wss.replace(0, 4, "ws");
    SocketProbe probe(wss + "/cable", console_->caFile());
    std::size_t at = 0;
    ASSERT_TRUE(probe.next([](const json& m) { return m.value("type", "") == "welcome"; }, &at));

    // An unknown token gets no answer at all: the next answer is the known token's confirmation.
    probe.send({{"command", "subscribe"}, {"identifier", identifierFor("unknown-token")}});
    probe.send({{"command", "subscribe"}, {"identifier", identifierFor(token)}});
    // Takes the next text that is not a ping, whatever it is. An answer to the unknown token would
    // come first and fail the identifier check below.
    const auto confirmation = probe.next([](const json& m) { return m.value("type", "") != "ping"; }, &at);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ((*confirmation)["type"], "confirm_subscription");
    EXPECT_EQ((*confirmation)["identifier"], identifierFor(token));

    // Waits for the next event of that name and moves the shared cursor past it. The is_object()
    // test is needed because value() throws on a message member that is not an object.
    auto event = [&](const std::string& name) {
        return probe.next(
            [&](const json& m) {
                return m.contains("message") && m["message"].is_object() &&
                       m["message"].value("event", "") == name;
            },
            &at);
    };
    const std::string messages = console_->contactsPath() + "/" + contact["source_id"].get<std::string>() +
                                 "/conversations/" + std::to_string(conversationId) + "/messages";
    ASSERT_EQ(console_->api("POST", messages, json{{"content", "hello"}, {"echo_id", "echo-1"}}).status, 200);
    const auto created = event("message.created");
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["identifier"], identifierFor(token));
    // Lets a client match the event with the message it has just sent, since the HTTP answer
    // leaves this id out.
    EXPECT_EQ((*created)["message"]["data"]["echo_id"], "echo-1");
    EXPECT_EQ((*created)["message"]["data"]["message_type"], 0);

    const std::string conv = "/conversations/" + std::to_string(conversationId);
    ASSERT_EQ(console_->console("POST", conv + "/messages", json{{"content", "bind: abc"}}).status, 200);
    // The contact's own message.created lies behind the cursor, so this can only be a later one,
    // here the agent's.
    const auto agent = event("message.created");
    ASSERT_TRUE(agent);
    EXPECT_EQ((*agent)["message"]["data"]["message_type"], 1);
    EXPECT_EQ((*agent)["message"]["data"]["content"], "bind: abc");
    EXPECT_TRUE((*agent)["message"]["data"]["created_at"].is_number_integer());

    ASSERT_EQ(console_->console("POST", conv + "/typing?on=1").status, 200);
    EXPECT_TRUE(event("conversation.typing_on"));
    ASSERT_EQ(console_->console("POST", conv + "/typing?on=0").status, 200);
    EXPECT_TRUE(event("conversation.typing_off"));
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    const auto presence = event("presence.update");
    ASSERT_TRUE(presence);
    EXPECT_EQ((*presence)["message"]["data"]["users"]["1"], "online");
    ASSERT_EQ(console_->console("POST", conv + "/resolve").status, 200);
    const auto resolved = event("conversation.status_changed");
    ASSERT_TRUE(resolved);
    // For a status change the id in data is that of the conversation itself.
    EXPECT_EQ((*resolved)["message"]["data"]["id"], conversationId);
    EXPECT_EQ((*resolved)["message"]["data"]["status"], "resolved");
    // Pings that came earlier have been passed over, so this waits for one after the status change
    // and shows that they keep coming.
    EXPECT_TRUE(probe.next([](const json& m) { return m.value("type", "") == "ping"; }, &at));

    // The presence action, its data a JSON text, is recorded as received.
    probe.send({{"command", "message"},
                {"identifier", identifierFor(token)},
                {"data", json{{"action", "update_presence"}}.dump()}});
    // Sending on the socket does not wait for the server, so the record is polled until the entry
    // appears. The data member is compared as text, which shows that the server stored it
    // unparsed.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& entry : console_->console("GET", "/received").body)
            if (entry["via"] == "socket" && entry["data"].value("command", "") == "message")
                return entry["data"]["data"] == "{\"action\":\"update_presence\"}";
        return false;
    }));

    // The close starts at the server, and the probe notices it through the disconnected signal.
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    EXPECT_TRUE(pumpUntil([&] { return probe.closed; }));
}

// After the deletion the source id must be unknown to the public API and to the console alike, so
// deleting a second time gives 404 instead of quietly succeeding.
TEST_F(DevstackChatTest, DeletedContactIsGoneFromThePublicApi) {
    const auto [contact, conversation] = contactWithConversation("deleted@solvane.test");
    const std::string source = contact["source_id"];
    ASSERT_EQ(console_->console("POST", "/contacts/" + source + "/delete").status, 200);
    EXPECT_EQ(console_->api("POST", console_->contactsPath() + "/" + source + "/conversations").status, 404);
    EXPECT_EQ(console_->console("POST", "/contacts/" + source + "/delete").status, 404);
}

} // namespace
} // namespace solvane::test
