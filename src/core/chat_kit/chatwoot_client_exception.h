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
};

QString typeName(ChatwootClientExceptionType type);

// A failed request of the chat kit. `cause` is the status and reason of the failing answer ("404 Not Found"),
// "unknown error" when the answer had none, or the HTTP client's error text; `data` is the echo id of a
// failed send, otherwise absent.
class ChatwootClientException : public std::runtime_error {
public:
    ChatwootClientException(QString cause, ChatwootClientExceptionType type,
                            std::optional<QString> data = std::nullopt);

    const QString& cause() const { return cause_; }
    ChatwootClientExceptionType type() const { return type_; }
    const std::optional<QString>& data() const { return data_; }
    // "ChatwootClientException(type: GET_MESSAGES_FAILED, cause: 404 Not Found)".
    QString text() const;

private:
    QString cause_;
    ChatwootClientExceptionType type_;
    std::optional<QString> data_;
};

} // namespace solvane::chat
