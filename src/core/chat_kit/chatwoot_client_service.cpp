/*
 * Sends the chat requests and keeps the stored contact and conversation usable for them. A hooked
 * request first runs onRequest(), which creates and saves what storage lacks; then
 * fillPlaceholders() reads the ids back from storage into the path, and the request goes out. The
 * answer passes through answerJson(), which raises on a bad status or body, and is then read into
 * a record. Storage is the only link between the hook and the path, so new records must be saved
 * before the path is filled.
 */
#include "chat_kit/chatwoot_client_service.h"

#include "infra/log.h"
#include "utils/lenient_json.h"
#include "utils/peer_json.h"

#include <typeinfo>

namespace solvane::chat {
namespace {

const QString kTag = QStringLiteral("ChatwootInterceptor");

// Status 404 with reason "Not Found" gives "404 Not Found", and 502 without a reason gives "502
// unknown error". onRequest() looks for "404" in this text, so the number has to stay in it.
QString causeOf(const ChatwootHttpAnswer& answer) {
    return QStringLiteral("%1 %2")
        .arg(answer.status)
        .arg(answer.reason.isEmpty() ? QStringLiteral("unknown error") : answer.reason);
}

} // namespace

// The kit's two exception classes get fixed names because typeid(error).name() is
// implementation-defined and mangled with some compilers; other types fall back to it.
QString runtimeTypeName(const std::exception& error) {
    if (dynamic_cast<const ChatwootClientException*>(&error))
        return QStringLiteral("ChatwootClientException");
    if (dynamic_cast<const ChatwootTransportError*>(&error))
        return QStringLiteral("ChatwootTransportError");
    return QString::fromLatin1(typeid(error).name());
}

// The status is checked before the body is parsed, so a 500 with an HTML page is reported as the
// 500 and not as bad JSON. A 2xx answer that does not parse raises without a status, which makes
// identityGone() false for it.
Json answerJson(const ChatwootHttpAnswer& answer, ChatwootClientExceptionType type) {
    if (!answer.ok())
        throw ChatwootClientException(causeOf(answer), type, std::nullopt, answer.status);
    Json json = parsePeerJson(answer.body);
    if (json.is_discarded())
        throw ChatwootClientException(QStringLiteral("the answer is not JSON"), type);
    return json;
}

// Only a reference to storage is kept, so the storage must outlive this service and its running
// requests.
ChatwootClientService::ChatwootClientService(const QUrl& baseUrl, QString inboxToken,
                                             const QSslConfiguration& tls, std::chrono::milliseconds timeout,
                                             LocalStorage& storage)
    : inboxToken_(std::move(inboxToken)), storage_(storage), plain_(baseUrl, tls, timeout),
      withHooks_(baseUrl, tls, timeout) {}

// A hooked request that is still waiting for its new contact or conversation is suspended in
// plain_, not in withHooks_, so both clients have to be closed.
void ChatwootClientService::close() {
    plain_.close();
    withHooks_.close();
}

QString ChatwootClientService::contactsPath(const QString& inboxToken) const {
    return QStringLiteral("/public/api/v1/inboxes/%1/contacts").arg(inboxToken);
}

QCoro::Task<ChatwootContact> ChatwootClientService::createNewContact(QString inboxToken,
                                                                     std::optional<ChatwootUser> user) {
    const auto type = ChatwootClientExceptionType::CREATE_CONTACT_FAILED;
    try {
        // Without a user the body stays null, which ChatwootHttpClient::send() turns into an empty
        // payload.
        Json body = nullptr;
        if (user)
            body = user->toJson();
        const ChatwootHttpAnswer answer = co_await plain_.send("POST", contactsPath(inboxToken), body);
        co_return ChatwootContact::fromJson(answerJson(answer, type));
    } catch (const ChatwootTransportError& e) {
        // A transport failure is passed on without a status, so identityGone() stays false and a
        // time-out is not taken for a lost contact. A ChatwootClientException from answerJson() is
        // not caught here and keeps its status.
        throw ChatwootClientException(QString::fromStdString(e.what()), type);
    }
}

QCoro::Task<ChatwootConversation> ChatwootClientService::createNewConversation(QString inboxToken,
                                                                               QString contactSourceId) {
    const auto type = ChatwootClientExceptionType::CREATE_CONVERSATION_FAILED;
    try {
        const ChatwootHttpAnswer answer = co_await plain_.send(
            "POST", contactsPath(inboxToken) + QStringLiteral("/%1/conversations").arg(contactSourceId));
        co_return ChatwootConversation::fromJson(answerJson(answer, type));
    } catch (const ChatwootTransportError& e) {
        throw ChatwootClientException(QString::fromStdString(e.what()), type);
    }
}

// The path needs only the contact, yet the request hook also creates a conversation when none is
// stored, so this call can fail with CREATE_CONVERSATION_FAILED as well.
QCoro::Task<ChatwootContact> ChatwootClientService::getContact() {
    const auto type = ChatwootClientExceptionType::GET_CONTACT_FAILED;
    const ChatwootHttpAnswer answer = co_await hooked(
        "GET", QStringLiteral("/public/api/v1/inboxes/{INBOX_IDENTIFIER}/contacts/{CONTACT_IDENTIFIER}"),
        nullptr, type);
    co_return ChatwootContact::fromJson(answerJson(answer, type));
}

QCoro::Task<std::vector<ChatwootConversation>> ChatwootClientService::getConversations() {
    const auto type = ChatwootClientExceptionType::GET_CONVERSATION_FAILED;
    const ChatwootHttpAnswer answer = co_await hooked(
        "GET",
        QStringLiteral(
            "/public/api/v1/inboxes/{INBOX_IDENTIFIER}/contacts/{CONTACT_IDENTIFIER}/conversations"),
        nullptr, type);
    std::vector<ChatwootConversation> out;
    for (const auto& item : lenient::arrayOf(answerJson(answer, type)))
        out.push_back(ChatwootConversation::fromJson(item));
    co_return out;
}

QCoro::Task<std::vector<ChatwootMessage>> ChatwootClientService::getAllMessages() {
    co_return co_await listMessages({});
}

QCoro::Task<std::vector<ChatwootMessage>> ChatwootClientService::getMessagesAfter(qint64 id) {
    QUrlQuery query;
    // For id 120 the request ends in "/messages?after=120".
    query.addQueryItem(QStringLiteral("after"), QString::number(id));
    co_return co_await listMessages(std::move(query));
}

QCoro::Task<std::vector<ChatwootMessage>> ChatwootClientService::getMessagesBefore(qint64 id) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("before"), QString::number(id));
    co_return co_await listMessages(std::move(query));
}

// Shared by the three message getters, which differ only in the query; an empty one sends no
// filter. The records keep the order of the answer's array. GET_MESSAGES_FAILED covers this
// request alone: a failed creation in the hook arrives with its own CREATE type.
QCoro::Task<std::vector<ChatwootMessage>> ChatwootClientService::listMessages(QUrlQuery query) {
    const auto type = ChatwootClientExceptionType::GET_MESSAGES_FAILED;
    const ChatwootHttpAnswer answer = co_await hooked(
        "GET",
        QStringLiteral("/public/api/v1/inboxes/{INBOX_IDENTIFIER}/contacts/{CONTACT_IDENTIFIER}/"
                       "conversations/{CONVERSATION_IDENTIFIER}/messages"),
        nullptr, type, std::move(query));
    std::vector<ChatwootMessage> out;
    for (const auto& item : lenient::arrayOf(answerJson(answer, type)))
        out.push_back(ChatwootMessage::fromJson(item));
    co_return out;
}

QCoro::Task<ChatwootMessage> ChatwootClientService::createMessage(ChatwootNewMessageRequest request) {
    const auto type = ChatwootClientExceptionType::SEND_MESSAGE_FAILED;
    // Built once before the first suspension, so a repeat inside hooked() sends the same body
    // again.
    const Json body = request.toJson();
    const ChatwootHttpAnswer answer = co_await hooked(
        "POST",
        QStringLiteral("/public/api/v1/inboxes/{INBOX_IDENTIFIER}/contacts/{CONTACT_IDENTIFIER}/"
                       "conversations/{CONVERSATION_IDENTIFIER}/messages"),
        body, type);
    co_return ChatwootMessage::fromJson(answerJson(answer, type));
}

// Reads storage at the moment of the call, so it must run after onRequest() has saved its records.
// With source id "abc" and conversation 42, the message path ends in
// "/contacts/abc/conversations/42/messages". A missing record leaves its place in the path empty
// instead of raising an error.
QString ChatwootClientService::fillPlaceholders(QString path) const {
    const auto contact = storage_.contactDao.getContact();
    const auto conversation = storage_.conversationDao.getConversation();
    path.replace(QStringLiteral("{INBOX_IDENTIFIER}"), inboxToken_);
    path.replace(QStringLiteral("{CONTACT_IDENTIFIER}"), contact ? contact->sourceId : QString());
    path.replace(QStringLiteral("{CONVERSATION_IDENTIFIER}"),
                 conversation ? QString::number(conversation->id) : QString());
    return path;
}

// The request hook. With contact and conversation both stored it returns without any network
// traffic. Without a contact it creates both; with a contact alone it creates the conversation,
// and if the server answers that with 404 it clears storage and creates both anew. Other failures
// go to the caller. The path template is used for the log only.
QCoro::Task<> ChatwootClientService::onRequest(QString pathTemplate) {
    log(kTag, QStringLiteral("🔍 onRequest called for: %1").arg(pathTemplate));
    auto contact = storage_.contactDao.getContact();
    const auto conversation = storage_.conversationDao.getConversation();
    log(kTag, QStringLiteral("📦 Cached contact: %1")
                  .arg(contact ? QString::number(contact->id) : QStringLiteral("null")));
    log(kTag, QStringLiteral("💬 Cached conversation: %1")
                  .arg(conversation ? QString::number(conversation->id) : QStringLiteral("null")));
    // A stored conversation does not count without its contact, because the server addresses
    // conversations below the contact's source id. It is replaced by the new one.
    if (!contact) {
        log(kTag, QStringLiteral("⚠️ No contact found, creating new contact..."));
        const ChatwootContact created = co_await createNewContact(inboxToken_, storage_.userDao.getUser());
        log(kTag, QStringLiteral("✅ Contact created: %1").arg(created.id));
        log(kTag, QStringLiteral("🔄 Creating new conversation..."));
        const ChatwootConversation newConversation =
            co_await createNewConversation(inboxToken_, created.sourceId);
        log(kTag, QStringLiteral("✅ Conversation created: %1").arg(newConversation.id));
        // Nothing is saved until both requests have succeeded. If the conversation request fails,
        // the new contact is not stored either, and the next hooked request starts again from the
        // beginning.
        storage_.conversationDao.saveConversation(newConversation);
        storage_.contactDao.saveContact(created);
        co_return;
    }
    if (conversation)
        co_return;
    log(kTag, QStringLiteral("⚠️ No conversation found, creating new conversation..."));
    log(kTag, QStringLiteral("Using contact: %1").arg(contact->id));
    // Carries the verdict out of the handler, because C++ does not allow co_await inside a catch
    // block and the recovery below has to await two requests.
    bool contactMissing = false;
    try {
        const ChatwootConversation created = co_await createNewConversation(inboxToken_, contact->sourceId);
        log(kTag, QStringLiteral("✅ Conversation created: %1").arg(created.id));
        storage_.conversationDao.saveConversation(created);
        co_return;
    } catch (const std::exception& e) {
        log(kTag,
            QStringLiteral("❌ Failed to create conversation: %1").arg(QString::fromStdString(e.what())));
        log(kTag, QStringLiteral("Exception type: %1").arg(runtimeTypeName(e)));
        const auto* clientError = dynamic_cast<const ChatwootClientException*>(&e);
        if (clientError) {
            const QString data = clientError->data().value_or(QStringLiteral("null"));
            log(kTag, QStringLiteral("Exception cause: %1").arg(clientError->cause()));
            log(kTag, QStringLiteral("Exception data: %1").arg(data));
            log(kTag, QStringLiteral("Exception type: %1").arg(typeName(clientError->type())));
            contactMissing = clientError->cause().contains(QStringLiteral("404")) ||
                             data.contains(QStringLiteral("404")) ||
                             data.contains(QStringLiteral("Not Found"));
        }
        log(kTag, QStringLiteral("Is 404 error: %1")
                      .arg(contactMissing ? QStringLiteral("true") : QStringLiteral("false")));
        if (!contactMissing) {
            log(kTag, QStringLiteral("Not a 404 error, rethrowing..."));
            // The bare throw passes on the original exception with its type and status, and
            // storage is left as it was. A time-out or a 500 therefore does not cost the user the
            // stored contact.
            throw;
        }
    }
    log(kTag, QStringLiteral("🔄 Contact not found (404), clearing cache and recreating..."));
    storage_.clear();
    const ChatwootContact created = co_await createNewContact(inboxToken_, storage_.userDao.getUser());
    log(kTag, QStringLiteral("✅ New contact created: %1").arg(created.id));
    const ChatwootConversation newConversation =
        co_await createNewConversation(inboxToken_, created.sourceId);
    log(kTag, QStringLiteral("✅ New conversation created: %1").arg(newConversation.id));
    // As in the branch without a contact, both records are saved only once both exist on the
    // server.
    storage_.contactDao.saveContact(created);
    storage_.conversationDao.saveConversation(newConversation);
}

// The template keeps its placeholders until the moment of sending, so ids that onRequest() has
// just saved are in the path. The creation requests convert their own transport errors, so the
// catch below covers the sends through withHooks_. The arguments are taken by value because the
// coroutine still needs them after it has been suspended.
QCoro::Task<ChatwootHttpAnswer> ChatwootClientService::hooked(QByteArray verb, QString pathTemplate,
                                                              Json body, ChatwootClientExceptionType type,
                                                              QUrlQuery query) {
    try {
        co_await onRequest(pathTemplate);
        ChatwootHttpAnswer answer =
            co_await withHooks_.send(verb, fillPlaceholders(pathTemplate), body, query);
        // Other statuses, failures such as 500 included, go back as plain answers; the caller's
        // answerJson() turns the bad ones into exceptions.
        if (answer.status != 401 && answer.status != 403 && answer.status != 404)
            co_return answer;
        // The conversation is gone or no longer ours: start a new one and repeat the request once.
        storage_.clear();
        const auto contact = storage_.contactDao.getContact();
        if (!contact)
            co_return answer;
        const ChatwootConversation conversation =
            co_await createNewConversation(inboxToken_, contact->sourceId);
        storage_.contactDao.saveContact(*contact);
        storage_.conversationDao.saveConversation(conversation);
        co_return co_await withHooks_.send(verb, fillPlaceholders(pathTemplate), body, query);
    } catch (const ChatwootTransportError& e) {
        throw ChatwootClientException(QString::fromStdString(e.what()), type);
    }
}

} // namespace solvane::chat
