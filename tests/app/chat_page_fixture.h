#pragma once

// The support chat against the devstack's chat server: helpers to seed the kit's local store and to read the
// page's message list.

#include "devstack/chat_devstack_test.h"

#include "chat_kit/chatwoot_parameters.h"
#include "chat_kit/local_storage.h"
#include "pages/chat_message_list.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace solvane::test {

// A stored message for the kit's local store.
inline chat::ChatwootMessage storedMessage(qint64 id, const std::string& content, int messageType,
                                           chat::Json createdAt, chat::Json attachments = nullptr) {
    chat::Json json{{"id", id},
                    {"content", content},
                    {"message_type", messageType},
                    {"created_at", std::move(createdAt)},
                    {"conversation_id", 1}};
    if (!attachments.is_null())
        json["attachments"] = std::move(attachments);
    return chat::ChatwootMessage::fromJson(json);
}

// The kit's local store of one chatting user of the devstack's inbox.
inline chat::LocalStorage storeOf(const QString& databasePath, const ChatConsole& console,
                                  const QString& identifier) {
    return chat::LocalStorage(
        chat::ChatBoxDatabase::open(databasePath),
        chat::ChatwootParameters::clientInstanceKeyOf(QString::fromStdString(console.baseUrl()), identifier,
                                                      QString::fromStdString(console.inboxToken())));
}

// The texts of the page's list, row 0 (the newest) first.
inline std::vector<QString> textsOf(const app::ChatMessageList& list) {
    std::vector<QString> out;
    for (const auto& m : list.messages())
        out.push_back(m.text);
    return out;
}

} // namespace solvane::test
