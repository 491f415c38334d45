#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace solvane::chat {

enum class ChatwootClientExceptionType {
    CREATE_CONTACT_FAILED,
    CREATE_CONVERSATION_FAILED,
    GET_CONTACT_FAILED,
    GET_CONVERSATION_FAILED,
    GET_MESSAGES_FAILED,
    SEND_MESSAGE_FAILED,
    STORAGE_FAILED, // the local chat store could not be read or written (locked, full, damaged)
};

QString typeName(ChatwootClientExceptionType type);

// A failed request of the chat kit. `cause` is the status and reason of the failing answer ("404 Not Found"),
// "unknown error" when the answer had none, or the HTTP client's error text; `status` the answer's HTTP
// status when the server answered (absent for a transport failure or time-out); `data` is the echo id of a
// failed send, otherwise absent.
class ChatwootClientException : public std::runtime_error {
public:
    ChatwootClientException(QString cause, ChatwootClientExceptionType type,
                            std::optional<QString> data = std::nullopt,
                            std::optional<int> status = std::nullopt);

    const QString& cause() const { return cause_; }
    ChatwootClientExceptionType type() const { return type_; }
    const std::optional<QString>& data() const { return data_; }
    const std::optional<int>& status() const { return status_; }
    // The server said the stored contact or conversation is gone or not ours (401, 403 or 404 to a contact or
    // conversation request); anything else (unreachable, timed out, a server error) says nothing of it.
    bool identityGone() const;
    // "ChatwootClientException(type: GET_MESSAGES_FAILED, cause: 404 Not Found)".
    QString text() const;

private:
    QString cause_;
    ChatwootClientExceptionType type_;
    std::optional<QString> data_;
    std::optional<int> status_;
};

} // namespace solvane::chat
