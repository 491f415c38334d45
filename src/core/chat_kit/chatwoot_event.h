#pragma once

// One text message of the chat server's event socket, read: the socket's own messages (welcome, ping,
// subscription confirmed) and the conversation's events ("message": {"event", "data"}).

#include "chat_kit/chatwoot_records.h"

#include <QString>

#include <optional>

namespace solvane::chat {

struct ChatwootEvent {
    enum class Kind {
        Unreadable, // not a JSON object, or neither a socket message nor an event
        Welcome,
        Ping,
        ConfirmSubscription,
        MessageCreated,
        MessageUpdated,
        TypingOn,
        TypingOff,
        StatusChanged,
        PresenceUpdate,
        Other, // an event of another name
    };

    Kind kind = Kind::Unreadable;
    Json raw;                             // the whole message as read; null when unreadable
    ChatwootMessage message;              // MessageCreated, MessageUpdated
    QString echoId;                       // MessageCreated: the data's "echo_id", empty when none
    std::optional<QString> status;        // StatusChanged: the data's "status"
    std::optional<qint64> conversationId; // StatusChanged: the data's "id"
    bool online = false;                  // PresenceUpdate: some user of the data's "users" is "online"

    static ChatwootEvent read(const QString& text);
};

} // namespace solvane::chat
