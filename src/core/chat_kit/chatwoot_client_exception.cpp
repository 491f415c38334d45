/*
 * Turns a failed chat request into one exception that carries a readable text and the separate
 * facts behind it. The constructor composes the text once, through describe() and typeName(), and
 * hands it to std::runtime_error, so code that only knows what() still shows type, cause and data.
 * identityGone() judges by the type and the HTTP status, not by the text.
 */
#include "chat_kit/chatwoot_client_exception.h"

namespace solvane::chat {
namespace {

QString describe(const QString& cause, ChatwootClientExceptionType type, const std::optional<QString>& data) {
    // Both values go into one arg() call, so a cause that itself holds %1 or %2 is not filled in
    // again.
    QString text = QStringLiteral("ChatwootClientException(type: %1, cause: %2").arg(typeName(type), cause);
    if (data)
        text += QStringLiteral(", data: %1").arg(*data);
    return text + QLatin1Char(')');
}

} // namespace

QString typeName(ChatwootClientExceptionType type) {
    switch (type) {
    case ChatwootClientExceptionType::CREATE_CONTACT_FAILED:
        return QStringLiteral("CREATE_CONTACT_FAILED");
    case ChatwootClientExceptionType::CREATE_CONVERSATION_FAILED:
        return QStringLiteral("CREATE_CONVERSATION_FAILED");
    case ChatwootClientExceptionType::GET_CONTACT_FAILED:
        return QStringLiteral("GET_CONTACT_FAILED");
    case ChatwootClientExceptionType::GET_CONVERSATION_FAILED:
        return QStringLiteral("GET_CONVERSATION_FAILED");
    case ChatwootClientExceptionType::GET_MESSAGES_FAILED:
        return QStringLiteral("GET_MESSAGES_FAILED");
    case ChatwootClientExceptionType::SEND_MESSAGE_FAILED:
        return QStringLiteral("SEND_MESSAGE_FAILED");
    case ChatwootClientExceptionType::STORAGE_FAILED:
        return QStringLiteral("STORAGE_FAILED");
    }
    return QStringLiteral("UNKNOWN");
}

// The base class is initialised first, so describe() reads cause and data before they are moved
// into the members.
ChatwootClientException::ChatwootClientException(QString cause, ChatwootClientExceptionType type,
                                                 std::optional<QString> data, std::optional<int> status)
    : std::runtime_error(describe(cause, type, data).toStdString()), cause_(std::move(cause)), type_(type),
      data_(std::move(data)), status_(status) {}

bool ChatwootClientException::identityGone() const {
    using Type = ChatwootClientExceptionType;
    // A 404 with GET_MESSAGES_FAILED or SEND_MESSAGE_FAILED gives false, and so does an exception
    // without a status.
    const bool aboutIdentity = type_ == Type::GET_CONTACT_FAILED || type_ == Type::GET_CONVERSATION_FAILED ||
                               type_ == Type::CREATE_CONVERSATION_FAILED;
    return aboutIdentity && status_ && (*status_ == 401 || *status_ == 403 || *status_ == 404);
}

QString ChatwootClientException::text() const {
    return QString::fromStdString(what());
}

} // namespace solvane::chat
