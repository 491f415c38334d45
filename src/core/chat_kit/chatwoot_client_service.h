#pragma once

// The kit's six requests of the public client API. Contact and conversation creation go through a plain HTTP
// client; the other four go through a second one with the request hook (which creates a missing contact and
// conversation and fills the path placeholders) and the response hook (one repeat with a new conversation
// after 401, 403 or 404).

#include "chat_kit/chatwoot_client_exception.h"
#include "chat_kit/chatwoot_http_client.h"
#include "chat_kit/chatwoot_records.h"
#include "chat_kit/local_storage.h"

#include <QCoroTask>

#include <vector>

namespace solvane::chat {

class ChatwootClientService {
public:
    ChatwootClientService(const QUrl& baseUrl, QString inboxToken, const QSslConfiguration& tls,
                          std::chrono::milliseconds timeout, LocalStorage& storage);

    QCoro::Task<ChatwootContact> createNewContact(QString inboxToken, std::optional<ChatwootUser> user);
    QCoro::Task<ChatwootConversation> createNewConversation(QString inboxToken, QString contactSourceId);
    QCoro::Task<ChatwootContact> getContact();
    QCoro::Task<std::vector<ChatwootConversation>> getConversations();
    // The conversation's latest page of messages, oldest first.
    QCoro::Task<std::vector<ChatwootMessage>> getAllMessages();
    // The earliest page of the messages after message `id`, oldest first (none: nothing newer).
    QCoro::Task<std::vector<ChatwootMessage>> getMessagesAfter(qint64 id);
    // The latest page of the messages before message `id`, oldest first (none: nothing older).
    QCoro::Task<std::vector<ChatwootMessage>> getMessagesBefore(qint64 id);
    QCoro::Task<ChatwootMessage> createMessage(ChatwootNewMessageRequest request);
    // Fails every request on its way and every later one (see ChatwootHttpClient::close).
    void close();

private:
    // Runs a hooked request: request hook, the request, response hook. Failures become
    // ChatwootClientException of `type` (one raised by the request hook passes unchanged).
    QCoro::Task<ChatwootHttpAnswer> hooked(QByteArray verb, QString pathTemplate, Json body,
                                           ChatwootClientExceptionType type, QUrlQuery query = {});
    QCoro::Task<std::vector<ChatwootMessage>> listMessages(QUrlQuery query);
    QCoro::Task<> onRequest(QString pathTemplate);
    QString fillPlaceholders(QString pathTemplate) const;
    QString contactsPath(const QString& inboxToken) const;

    QString inboxToken_;
    LocalStorage& storage_;
    ChatwootHttpClient plain_;
    ChatwootHttpClient withHooks_;
};

// The answer's body as JSON when the status is 2xx; otherwise (or on no answer) ChatwootClientException.
Json answerJson(const ChatwootHttpAnswer& answer, ChatwootClientExceptionType type);
// The exception's runtime type name for diagnostics.
QString runtimeTypeName(const std::exception& error);

} // namespace solvane::chat
