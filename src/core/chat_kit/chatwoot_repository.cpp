#include "chat_kit/chatwoot_repository.h"

#include "chat_kit/chatwoot_event.h"
#include "infra/log.h"

#include <QNetworkProxy>
#include <QNetworkRequest>

namespace solvane::chat {
namespace {

const QString kTag = QStringLiteral("Chatwoot");
constexpr quint64 kMaxEventBytes = 1024 * 1024;

QString text(const Json& json) {
    return QString::fromStdString(json.dump());
}

} // namespace

ChatwootRepository::ChatwootRepository(const ChatwootOptions& options, ChatwootParameters parameters,
                                       ChatwootCallbacks callbacks, std::shared_ptr<ChatBoxDatabase> db,
                                       QObject* parent)
    : QObject(parent), parameters_(std::move(parameters)), callbacks_(std::move(callbacks)),
      storage_(std::move(db), parameters_.clientInstanceKey),
      tls_(chatTlsConfiguration(options.caCertificates)),
      service_(QUrl(parameters_.baseUrl), parameters_.inboxToken, tls_, options.requestTimeout, storage_) {
    presenceTimer_.setInterval(options.presenceInterval);
    connect(&presenceTimer_, &QTimer::timeout, this, &ChatwootRepository::sendAction);
    presenceResetTimer_.setSingleShot(true);
    presenceResetTimer_.setInterval(options.presenceResetInterval);
    connect(&presenceResetTimer_, &QTimer::timeout, this, [this] {
        if (callbacks_.onConversationIsOffline)
            callbacks_.onConversationIsOffline();
    });
}

ChatwootRepository::~ChatwootRepository() {
    dispose();
}

QCoro::Task<> ChatwootRepository::initialize(ChatwootUser user, InitErrors errors) {
    QPointer<ChatwootRepository> self(this);
    try {
        storage_.userDao.saveUser(user);
        const ChatwootContact contact = co_await service_.getContact();
        if (!self)
            co_return;
        storage_.contactDao.saveContact(contact);
        const auto conversations = co_await service_.getConversations();
        if (!self)
            co_return;
        const auto stored = storage_.conversationDao.getConversation();
        std::optional<ChatwootConversation> chosen = stored;
        for (const auto& c : conversations)
            if (stored && c.id == stored->id)
                chosen = c;
        if (chosen)
            storage_.conversationDao.saveConversation(*chosen);
    } catch (const ChatwootClientException& e) {
        if (!self)
            co_return;
        if (errors == InitErrors::Throw)
            throw;
        if (callbacks_.onError)
            callbacks_.onError(e);
    }
    if (self && !disposed_)
        listenForEvents();
}

void ChatwootRepository::getPersistedMessages() {
    const auto messages = storage_.messagesDao.getMessages();
    if (!messages.empty() && callbacks_.onPersistedMessagesRetrieved)
        callbacks_.onPersistedMessagesRetrieved(messages);
}

QCoro::Task<> ChatwootRepository::getMessages() {
    QPointer<ChatwootRepository> self(this);
    try {
        const auto messages = co_await service_.getAllMessages();
        if (!self || disposed_)
            co_return;
        storage_.messagesDao.saveAllMessages(messages);
        if (callbacks_.onMessagesRetrieved)
            callbacks_.onMessagesRetrieved(messages);
    } catch (const ChatwootClientException& e) {
        if (self && callbacks_.onError)
            callbacks_.onError(e);
    }
}

QCoro::Task<> ChatwootRepository::sendMessage(ChatwootNewMessageRequest request) {
    QPointer<ChatwootRepository> self(this);
    try {
        const ChatwootMessage message = co_await service_.createMessage(request);
        if (!self || disposed_)
            co_return;
        storage_.messagesDao.saveMessage(message);
        if (callbacks_.onMessageSent)
            callbacks_.onMessageSent(message, request.echoId);
        if (socket_ && !listening_)
            listenForEvents();
    } catch (const ChatwootClientException& e) {
        if (self && callbacks_.onError)
            callbacks_.onError(ChatwootClientException(e.cause(), e.type(), request.echoId));
    }
}

QString ChatwootRepository::identifierText() const {
    const auto contact = storage_.contactDao.getContact();
    return text(Json{{"channel", "RoomChannel"},
                     {"pubsub_token", contact ? contact->pubsubToken.toStdString() : std::string()}});
}

void ChatwootRepository::listenForEvents() {
    const auto contact = storage_.contactDao.getContact();
    if (disposed_ || !contact || contact->pubsubToken.isEmpty())
        return;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    QString address = parameters_.baseUrl;
    address.replace(address.indexOf(QStringLiteral("http")), 4, QStringLiteral("ws"));
    QNetworkRequest request(QUrl(address + QStringLiteral("/cable")));
    request.setSslConfiguration(tls_);
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A larger event ends the connection instead of filling memory.
    socket->setMaxAllowedIncomingMessageSize(kMaxEventBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxEventBytes);
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setSslConfiguration(tls_);
    socket_ = socket;
    listening_ = false;
    const QString identifier = identifierText();
    connect(socket, &QWebSocket::connected, this, [socket, identifier] {
        socket->sendTextMessage(
            text(Json{{"command", "subscribe"}, {"identifier", identifier.toStdString()}}));
    });
    connect(socket, &QWebSocket::textMessageReceived, this, &ChatwootRepository::handleText);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == socket_)
            listening_ = false;
    });
    socket->open(request);
}

void ChatwootRepository::sendAction() {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->sendTextMessage(text(ChatwootAction{identifierText()}.toJson()));
}

void ChatwootRepository::handleText(const QString& message) {
    if (disposed_)
        return;
    const ChatwootEvent event = ChatwootEvent::read(message);
    using Kind = ChatwootEvent::Kind;
    switch (event.kind) {
    case Kind::Unreadable:
        log(kTag, QStringLiteral("chatwoot unknown event (%1 characters)").arg(message.size()));
        break;
    case Kind::Welcome:
        if (callbacks_.onWelcome)
            callbacks_.onWelcome();
        break;
    case Kind::Ping:
        if (callbacks_.onPing)
            callbacks_.onPing();
        break;
    case Kind::ConfirmSubscription:
        listening_ = true;
        sendAction();
        presenceTimer_.start();
        if (callbacks_.onConfirmedSubscription)
            callbacks_.onConfirmedSubscription();
        break;
    case Kind::MessageCreated:
        log(kTag, QStringLiteral("here comes message: id=%1 type=%2 length=%3")
                      .arg(event.message.id)
                      .arg(event.message.messageType)
                      .arg(event.message.content.value_or(QString()).size()));
        storage_.messagesDao.saveMessage(event.message);
        if (event.message.messageType == 1) {
            if (callbacks_.onMessageReceived)
                callbacks_.onMessageReceived(event.message);
        } else if (callbacks_.onMessageDelivered) {
            callbacks_.onMessageDelivered(event.message, event.echoId);
        }
        break;
    case Kind::MessageUpdated:
        log(kTag, QStringLiteral("here comes the updated message: id=%1").arg(event.message.id));
        storage_.messagesDao.saveMessage(event.message);
        if (callbacks_.onMessageUpdated)
            callbacks_.onMessageUpdated(event.message);
        break;
    case Kind::TypingOn:
        if (callbacks_.onConversationStartedTyping)
            callbacks_.onConversationStartedTyping();
        break;
    case Kind::TypingOff:
        if (callbacks_.onConversationStoppedTyping)
            callbacks_.onConversationStoppedTyping();
        break;
    case Kind::StatusChanged: {
        const auto stored = storage_.conversationDao.getConversation();
        if (event.status == QStringLiteral("resolved") && stored && event.conversationId == stored->id)
            storage_.clear();
        break;
    }
    case Kind::PresenceUpdate:
        if (event.online) {
            if (callbacks_.onConversationIsOnline)
                callbacks_.onConversationIsOnline();
            presenceResetTimer_.start();
        } else if (callbacks_.onConversationIsOffline) {
            callbacks_.onConversationIsOffline();
        }
        break;
    case Kind::Other:
        log(kTag, QStringLiteral("chatwoot unknown event: %1")
                      .arg(QString::fromStdString(event.raw.value("event", Json("?")).dump())));
        break;
    }
}

void ChatwootRepository::clear() {
    storage_.clear();
}

void ChatwootRepository::dispose() {
    disposed_ = true;
    callbacks_ = ChatwootCallbacks{};
    presenceTimer_.stop();
    presenceResetTimer_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->close();
        socket_->deleteLater();
    }
    socket_.clear();
    listening_ = false;
    service_.close();
}

} // namespace solvane::chat
