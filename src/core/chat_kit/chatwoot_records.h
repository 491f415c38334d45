#pragma once

// The records of the chat server's public client API, with their JSON forms (keys as the server uses them).
// Reading is lenient: a missing key or a value of another type reads as absent.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace solvane::chat {

using Json = nlohmann::ordered_json;

struct ChatwootUser {
    std::optional<QString> identifier;
    std::optional<QString> identifierHash;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
    Json customAttributes; // an object, or null for none

    Json toJson() const;
    static ChatwootUser fromJson(const Json& json);
};

struct ChatwootContact {
    qint64 id = 0;
    QString sourceId;    // the contact identifier used in paths
    QString pubsubToken; // the event-socket token
    std::optional<QString> name;
    std::optional<QString> email;

    Json toJson() const;
    static ChatwootContact fromJson(const Json& json);
};

struct ChatwootEventMessageUser {
    std::optional<qint64> id;
    std::optional<QString> avatarUrl;
    std::optional<QString> name;
    std::optional<QString> thumbnail;

    Json toJson() const;
    static ChatwootEventMessageUser fromJson(const Json& json);
};

struct ChatwootMessage {
    qint64 id = 0;
    std::optional<QString> content;
    int messageType = 0; // 0 the contact's, 1 the agent side's, 2 activity
    std::optional<QString> contentType;
    Json contentAttributes; // as the server sent it
    // As the server sent it: integer Unix seconds (the real server) or an ISO 8601 text; null when absent.
    Json createdAt;
    std::optional<qint64> conversationId;
    std::optional<Json> attachments; // a list, absent when the server sent none
    std::optional<ChatwootEventMessageUser> sender;

    // The creation time in milliseconds since the epoch, from either form; absent when it cannot be read.
    std::optional<qint64> createdAtMs() const;
    Json toJson() const;
    static ChatwootMessage fromJson(const Json& json);
};

struct ChatwootConversation {
    qint64 id = 0; // the display id used in paths
    std::optional<qint64> inboxId;
    Json messages; // a list as the server sent it
    Json contact;  // an object as the server sent it, or null

    Json toJson() const;
    static ChatwootConversation fromJson(const Json& json);
};

struct ChatwootNewMessageRequest {
    // The chat server refuses longer contents (in UTF-16 units here, never more than its characters).
    static constexpr qsizetype kMaxContentLength = 150000;

    QString content;
    QString echoId;

    Json toJson() const;
};

// A command on the event socket. The server decodes "data" from a JSON text, so it is sent as one.
struct ChatwootAction {
    QString identifier;
    QString command = QStringLiteral("message");
    QString action = QStringLiteral("update_presence"); // ChatwootActionData "action"

    Json toJson() const;
};

// Milliseconds since the epoch of a "created_at" value: integer (or digit text) Unix seconds, or an ISO 8601
// date-time text (without a zone designator it counts as local time).
std::optional<qint64> createdAtMillis(const Json& value);

} // namespace solvane::chat
