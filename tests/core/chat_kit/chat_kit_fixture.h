/*
 * Everything a client reports goes through callbacks that append to one shared ChatEvents, so a
 * test can pump the event loop until a name has been counted often enough and then look at the
 * payload lists. The fixture takes the server's address, inbox token and CA file from the running
 * console_ and puts the database in a temporary directory. storageOf opens that same database
 * under the client's instance key, which lets a test compare what the client stored with what the
 * server holds.
 */
#pragma once

// A devstack with its chat server for the kit's tests, the kit's options pointing at it over HTTPS, and a
// recorder of everything a client reports.

#include "chat_kit/chatwoot_client.h"
#include "chat_kit/local_storage.h"
#include "devstack/chat_devstack_test.h"
#include "support/pump.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace solvane::test {

// A callback pushes its name first and then its payload, if one is kept, so names gives the order
// across all kinds while each list gives the order within one kind. Clearing names restarts the
// counts but leaves the payload lists as they are.
struct ChatEvents {
    std::vector<std::string> names; // in order: "welcome", "confirmed", "online", …
    std::vector<chat::ChatwootMessage> received;
    std::vector<std::pair<chat::ChatwootMessage, QString>> sent;
    std::vector<std::pair<chat::ChatwootMessage, QString>> delivered;
    std::vector<std::vector<chat::ChatwootMessage>> persisted;
    std::vector<std::vector<chat::ChatwootMessage>> retrieved;
    std::vector<chat::ChatwootClientException> errors;

    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }
};

// The lambdas hold the shared_ptr by value, so the record lives as long as the callbacks do, even
// if the test has let go of its own pointer.
inline chat::ChatwootCallbacks recordInto(std::shared_ptr<ChatEvents> e) {
    chat::ChatwootCallbacks c;
    c.onWelcome = [e] { e->names.push_back("welcome"); };
    c.onConfirmedSubscription = [e] { e->names.push_back("confirmed"); };
    c.onConversationStartedTyping = [e] { e->names.push_back("typing_on"); };
    c.onConversationStoppedTyping = [e] { e->names.push_back("typing_off"); };
    c.onConversationIsOnline = [e] { e->names.push_back("online"); };
    c.onConversationIsOffline = [e] { e->names.push_back("offline"); };
    c.onMessageReceived = [e](const chat::ChatwootMessage& m) {
        e->names.push_back("received");
        e->received.push_back(m);
    };
    c.onMessageSent = [e](const chat::ChatwootMessage& m, const QString& echo) {
        e->names.push_back("sent");
        e->sent.emplace_back(m, echo);
    };
    c.onMessageDelivered = [e](const chat::ChatwootMessage& m, const QString& echo) {
        e->names.push_back("delivered");
        e->delivered.emplace_back(m, echo);
    };
    c.onPersistedMessagesRetrieved = [e](const std::vector<chat::ChatwootMessage>& list) {
        e->names.push_back("persisted");
        e->persisted.push_back(list);
    };
    c.onMessagesRetrieved = [e](const std::vector<chat::ChatwootMessage>& list) {
        e->names.push_back("retrieved");
        e->retrieved.push_back(list);
    };
    c.onError = [e](const chat::ChatwootClientException& error) {
        e->names.push_back("error");
        e->errors.push_back(error);
    };
    // The flag separates a connection that had been listening ("lost") from an attempt that never
    // got that far ("failed"); the reconnect tests count the two apart.
    c.onConnectionLost = [e](const QString&, bool wasListening) {
        e->names.push_back(wasListening ? "lost" : "failed");
    };
    return c;
}

class ChatKitDevstackTest : public ChatDevstackTest {
protected:
    // Calls within one test give the same database path, so a second client made from options()
    // starts on what the first one stored.
    chat::ChatwootOptions options() const {
        chat::ChatwootOptions o;
        o.baseUrl = QString::fromStdString(console_->baseUrl());
        o.inboxToken = QString::fromStdString(console_->inboxToken());
        o.databasePath = dir_.filePath(QStringLiteral("chat.sqlite"));
        o.caCertificates = QSslCertificate::fromPath(QString::fromStdString(console_->caFile()));
        return o;
    }
    static chat::ChatwootUser user(const QString& identifier) {
        chat::ChatwootUser u;
        u.identifier = identifier;
        u.name = QStringLiteral("Name of ") + identifier;
        u.email = identifier;
        u.customAttributes = chat::Json{{"plan", "gold"}};
        return u;
    }
    // A client whose subscription is confirmed.
    std::unique_ptr<chat::ChatwootClient> connected(const chat::ChatwootOptions& o,
                                                    const chat::ChatwootUser& u,
                                                    std::shared_ptr<ChatEvents> events);
    // The path comes from options(), not from the client. For a client created with another
    // databasePath, open the storage by hand with that path.
    chat::LocalStorage storageOf(const chat::ChatwootClient& client) const {
        return chat::LocalStorage(chat::ChatBoxDatabase::open(options().databasePath),
                                  client.parameters().clientInstanceKey);
    }
    // GoogleTest builds a new fixture object for each test, so each starts with an empty
    // directory, which is removed with the fixture.
    QTemporaryDir dir_;
};

} // namespace solvane::test
