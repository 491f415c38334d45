/*
 * Keeps one chat conversation in step between the server, the local store and the owner's
 * callbacks. Requests go through the service and their results are stored before they are
 * reported; socket texts pass through handleText() to handleEvent(), which stores messages and
 * picks the callback. A confirmed subscription starts the presence timer, and a later one also
 * fetches what was missed while the socket was down. Coroutines can outlive the object, so they
 * hold a QPointer and check it, mostly together with disposed_, after each wait. initialize() or
 * an earlier run must have stored a contact with a token before listening can start.
 */
#include "chat_kit/chatwoot_repository.h"

#include "chat_kit/chatwoot_event.h"
#include "infra/log.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace solvane::chat {
namespace {

const QString kTag = QStringLiteral("Chatwoot");
// Pages of missed messages fetched after a gap before giving up on the rest (the next gap fetches on).
constexpr int kMaxMissedPages = 50;

QString text(const Json& json) {
    return QString::fromStdString(json.dump());
}

// The base URL with its first "http" replaced by "ws", followed by "/cable".
QUrl socketAddress(QString baseUrl) {
    const auto at = baseUrl.indexOf(QStringLiteral("http"));
    if (at >= 0)
        baseUrl.replace(at, 4, QStringLiteral("ws"));
    return QUrl(baseUrl + QStringLiteral("/cable"));
}

} // namespace

// Members are initialised in the order the class declares them. parameters_, storage_ and tls_
// must stay declared ahead of service_ and socket_, which are built from them; the initialisers
// read parameters_ because the argument has already been moved from.
ChatwootRepository::ChatwootRepository(const ChatwootOptions& options, ChatwootParameters parameters,
                                       ChatwootCallbacks callbacks, std::shared_ptr<ChatBoxDatabase> db,
                                       QObject* parent)
    : QObject(parent), parameters_(std::move(parameters)), callbacks_(std::move(callbacks)),
      storage_(std::move(db), parameters_.clientInstanceKey),
      tls_(chatTlsConfiguration(options.caCertificates)),
      service_(QUrl(parameters_.baseUrl), parameters_.inboxToken, tls_, options.requestTimeout, storage_),
      socket_(
          socketAddress(parameters_.baseUrl), tls_,
          {options.requestTimeout, options.pingInterval, options.reconnectDelay, options.maxReconnectDelay}) {
    connect(&socket_, &ChatwootEventSocket::textReceived, this, &ChatwootRepository::handleText);
    connect(&socket_, &ChatwootEventSocket::lost, this, &ChatwootRepository::onSocketLost);
    presenceTimer_.setInterval(options.presenceInterval);
    connect(&presenceTimer_, &QTimer::timeout, this, &ChatwootRepository::sendAction);
    // Single-shot, and started again by each "online" update in handleEvent(), so it fires only
    // after a full interval without one.
    presenceResetTimer_.setSingleShot(true);
    presenceResetTimer_.setInterval(options.presenceResetInterval);
    connect(&presenceResetTimer_, &QTimer::timeout, this, [this] {
        if (callbacks_.onConversationIsOffline)
            callbacks_.onConversationIsOffline();
    });
}

ChatwootRepository::~ChatwootRepository() {
    // Runs while the members still exist, so the socket and the service are closed before they are
    // destroyed. It is harmless after an explicit dispose().
    dispose();
}

// The arguments are taken by value because the coroutine uses them after it has been suspended,
// when a caller's objects may be gone.
QCoro::Task<> ChatwootRepository::initialize(ChatwootUser user, InitErrors errors) {
    // The owner may delete the repository while a request is pending. The pointer then reads as
    // null, and no member may be touched after a co_await until it has been checked.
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
        // The stored conversation decides which one is kept. With 7 stored and 5 and 7 in the
        // answer, the server's copy of 7 replaces the stored one; if 7 is not in the answer, the
        // stored copy is saved again. With nothing stored, nothing is chosen or saved.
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
    // With Report, this is reached even after a failed request, so a contact stored by an earlier
    // run is enough to listen. With Throw, a client error has already left the coroutine.
    if (self && !disposed_)
        listenForEvents();
}

void ChatwootRepository::getPersistedMessages() {
    try {
        // Works from the store alone, without a request; an empty store calls nothing.
        const auto messages = storage_.messagesDao.getMessages();
        if (!messages.empty() && callbacks_.onPersistedMessagesRetrieved)
            callbacks_.onPersistedMessagesRetrieved(messages);
    } catch (const std::exception& e) {
        reportStorageFailure(e, QStringLiteral("reading the stored messages"));
    }
}

QCoro::Task<> ChatwootRepository::getMessages() {
    QPointer<ChatwootRepository> self(this);
    try {
        // Must be read before the fetched page is stored, because storing that page moves the
        // newest id and would hide the gap. With 100 stored and a page of 180 to 199, every id is
        // above 100, so 101 to 179 may be missing; a page that reaches back to 100 shows no gap.
        const std::optional<qint64> storedNewest = readNewestId();
        std::vector<ChatwootMessage> messages = co_await service_.getAllMessages();
        if (!self || disposed_)
            co_return;
        storeMessages(messages, QStringLiteral("storing the server's messages"));
        // More was said since this computer last listened than the latest page holds: the messages between
        // the stored history and that page are fetched too, so none is missing from the history.
        const bool gap = storedNewest && std::all_of(messages.begin(), messages.end(),
                                                     [&](const auto& m) { return m.id > *storedNewest; });
        // std::all_of is true for an empty list, hence the separate test for an empty page.
        if (gap && !messages.empty()) {
            const std::vector<ChatwootMessage> between = co_await fetchAfter(*storedNewest);
            if (!self || disposed_)
                co_return;
            // The pages after the stored id overlap the latest page, so ids already listed are
            // skipped. The older messages are appended behind the newer ones: in the example, 101
            // to 179 follow 199. The list given to the callback is therefore not in id order.
            std::set<qint64> listed;
            for (const auto& m : messages)
                listed.insert(m.id);
            for (const auto& m : between)
                if (listed.insert(m.id).second)
                    messages.push_back(m);
        }
        if (callbacks_.onMessagesRetrieved)
            callbacks_.onMessagesRetrieved(messages);
    } catch (const ChatwootClientException& e) {
        if (self && callbacks_.onError)
            callbacks_.onError(e);
    }
}

// Unlike getMessages(), a failed request reaches the caller as an exception and not through the
// error callback. An empty result can mean the start of the history, but also that the repository
// was disposed of or cleared during the wait.
QCoro::Task<std::vector<ChatwootMessage>> ChatwootRepository::getMessagesBefore(qint64 id) {
    QPointer<ChatwootRepository> self(this);
    // clear() raises this counter, so a different value after the wait shows that the history was
    // cleared meanwhile. A plain flag could not tell an earlier clear from a new one.
    const int clears = clears_;
    std::vector<ChatwootMessage> list = co_await service_.getMessagesBefore(id);
    // After a clear the page belongs to the cleared history: it is not stored again.
    if (!self || disposed_ || clears != clears_)
        co_return std::vector<ChatwootMessage>();
    // A server that does not know "before" answers its latest page: only what is older counts.
    std::erase_if(list, [id](const ChatwootMessage& m) { return m.id >= id; });
    // For id 120 and an answer of 110 to 129, only 110 to 119 are left to be stored here.
    storeMessages(list, QStringLiteral("storing the messages before %1").arg(id));
    co_return list;
}

QCoro::Task<> ChatwootRepository::sendMessage(ChatwootNewMessageRequest request) {
    QPointer<ChatwootRepository> self(this);
    try {
        const ChatwootMessage message = co_await service_.createMessage(request);
        if (!self || disposed_)
            co_return;
        // The server has the message: it counts as sent even when this computer cannot keep it.
        storeMessage(message);
        // The echo id comes from the caller's request, so the owner can match the server's message
        // to the one it is already showing as being sent.
        if (callbacks_.onMessageSent)
            callbacks_.onMessageSent(message, request.echoId);
        // A request has just got through, so the server can be reached, and the socket is asked to
        // try again now instead of waiting out its pause.
        if (!listening_)
            socket_.retryNow();
    } catch (const ChatwootClientException& e) {
        // The exception is built anew to carry the echo id, which tells the owner which message
        // failed.
        if (self && callbacks_.onError)
            callbacks_.onError(ChatwootClientException(e.cause(), e.type(), request.echoId));
    } catch (const std::exception& e) {
        // The store failed before the request could go out: the message was not sent.
        if (self && !disposed_ && callbacks_.onError)
            callbacks_.onError(ChatwootClientException(QString::fromUtf8(e.what()),
                                                       ChatwootClientExceptionType::SEND_MESSAGE_FAILED,
                                                       request.echoId));
    }
}

// Yields JSON as text, which is then embedded as a string in both the subscribe command and the
// presence commands. The cable protocol matches a command to its subscription by this identifier,
// so both must be built here, with the same keys in the same order.
QString ChatwootRepository::identifierText() const {
    const auto contact = storage_.contactDao.getContact();
    return text(Json{{"channel", "RoomChannel"},
                     {"pubsub_token", contact ? contact->pubsubToken.toStdString() : std::string()}});
}

void ChatwootRepository::listenForEvents() {
    const auto contact = storage_.contactDao.getContact();
    if (disposed_ || !contact || contact->pubsubToken.isEmpty())
        return;
    // Stays false until the server confirms the subscription; an open connection alone does not
    // count as listening.
    listening_ = false;
    // The subscribe command is handed over with open(), and this class does not send it again
    // itself after a drop.
    socket_.open(text(Json{{"command", "subscribe"}, {"identifier", identifierText().toStdString()}}));
}

void ChatwootRepository::onSocketLost(const QString& reason, bool wasConfirmed,
                                      std::chrono::milliseconds retryIn) {
    if (disposed_)
        return;
    // Presence updates pause until the next confirmation starts the timer again. The reset timer
    // keeps running, so an agent last seen online is still reported offline once its interval
    // ends.
    listening_ = false;
    presenceTimer_.stop();
    log(kTag, QStringLiteral("event socket %1: %2; connecting again in %3 ms")
                  .arg(wasConfirmed ? QStringLiteral("lost") : QStringLiteral("failed"), reason)
                  .arg(retryIn.count()));
    // The callback learns whether any subscription was ever confirmed, not whether this connection
    // was. A failed retry after an earlier session therefore still passes true.
    if (callbacks_.onConnectionLost)
        callbacks_.onConnectionLost(reason, listenedBefore_);
}

// Moves forward by id: from 100, pages of 101 to 120 and 121 to 130 followed by an empty one
// return 30 messages. Each round either raises `newest` or ends the loop, so a server that repeats
// its latest page causes just one extra request.
QCoro::Task<std::vector<ChatwootMessage>> ChatwootRepository::fetchAfter(qint64 newest) {
    QPointer<ChatwootRepository> self(this);
    std::vector<ChatwootMessage> out;
    for (int page = 0; page < kMaxMissedPages; ++page) {
        std::vector<ChatwootMessage> list = co_await service_.getMessagesAfter(newest);
        if (!self || disposed_)
            co_return std::vector<ChatwootMessage>();
        // A server that does not know "after" answers its latest page: only what is newer counts.
        std::erase_if(list, [newest](const ChatwootMessage& m) { return m.id <= newest; });
        if (list.empty())
            break;
        // Storing each page before asking for the next keeps the earlier pages even when a later
        // request throws.
        storeMessages(list, QStringLiteral("storing the messages after %1").arg(newest));
        // The largest id is searched for, so the order of messages within a page does not matter.
        // The list cannot be empty here, which makes the dereference valid.
        newest = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
                     return a.id < b.id;
                 })->id;
        out.insert(out.end(), list.begin(), list.end());
    }
    co_return out;
}

// Started from handleEvent() without being awaited, so client errors are caught here and go to the
// error callback; no caller would see them.
QCoro::Task<> ChatwootRepository::fetchMissedMessages() {
    QPointer<ChatwootRepository> self(this);
    try {
        std::vector<ChatwootMessage> missed;
        if (const auto newest = readNewestId()) {
            missed = co_await fetchAfter(*newest);
        } else {
            // Without a starting id, because the store is empty or could not be read, the latest
            // page has to do. It is stored here, whereas fetchAfter() stores its own pages.
            missed = co_await service_.getAllMessages();
            if (self && !disposed_)
                storeMessages(missed, QStringLiteral("storing the missed messages"));
        }
        if (!self || disposed_)
            co_return;
        log(kTag, QStringLiteral("fetched %1 messages after the gap").arg(missed.size()));
        if (!missed.empty() && callbacks_.onMessagesRetrieved)
            callbacks_.onMessagesRetrieved(missed);
    } catch (const ChatwootClientException& e) {
        if (self && !disposed_ && callbacks_.onError)
            callbacks_.onError(e);
    }
}

// Called by the timer and on each confirmation. Building the identifier reads the contact from the
// store, which can throw, and an exception must not escape from a Qt slot.
void ChatwootRepository::sendAction() {
    try {
        socket_.send(text(ChatwootAction{identifierText()}.toJson()));
    } catch (const std::exception& e) {
        reportStorageFailure(e, QStringLiteral("publishing presence"));
    }
}

// The log entry is written even after dispose(); only the callback is held back.
void ChatwootRepository::reportStorageFailure(const std::exception& error, const QString& what) {
    const QString cause = QString::fromUtf8(error.what());
    log(kTag, QStringLiteral("the chat store failed while %1: %2").arg(what, cause));
    if (!disposed_ && callbacks_.onError)
        callbacks_.onError(ChatwootClientException(cause, ChatwootClientExceptionType::STORAGE_FAILED));
}

// No value means either an empty store or a failed read. Callers treat both alike, as having no
// known history to continue from.
std::optional<qint64> ChatwootRepository::readNewestId() {
    try {
        return storage_.messagesDao.newestId();
    } catch (const std::exception& e) {
        reportStorageFailure(e, QStringLiteral("reading the newest stored message"));
        return std::nullopt;
    }
}

// Does not rethrow, so callers go on to show messages that could not be stored.
void ChatwootRepository::storeMessages(const std::vector<ChatwootMessage>& messages, const QString& what) {
    try {
        storage_.messagesDao.saveAllMessages(messages);
    } catch (const std::exception& e) {
        reportStorageFailure(e, what);
    }
}

void ChatwootRepository::storeMessage(const ChatwootMessage& message) {
    try {
        storage_.messagesDao.saveMessage(message);
    } catch (const std::exception& e) {
        reportStorageFailure(e, QStringLiteral("storing message %1").arg(message.id));
    }
}

// The boundary between the socket's signal and the event code: exceptions stop here instead of
// passing into Qt, and texts arriving after dispose() are dropped.
void ChatwootRepository::handleText(const QString& message) {
    if (disposed_)
        return;
    try {
        handleEvent(message);
    } catch (const std::exception& e) {
        reportStorageFailure(e, QStringLiteral("handling an event"));
    }
}

void ChatwootRepository::handleEvent(const QString& message) {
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
        // The timer's first tick comes a whole interval later, 30 seconds by default, so one
        // presence update is sent at once to show the user as present from the start.
        socket_.confirm();
        listening_ = true;
        sendAction();
        presenceTimer_.start();
        // std::exchange returns the old value: false on the first confirmation, which fetches
        // nothing, and true on later ones, which follow a gap. The fetch runs until it first
        // suspends and then continues alongside the events.
        if (std::exchange(listenedBefore_, true))
            fetchMissedMessages(); // runs on by itself; reports through the callbacks
        if (callbacks_.onConfirmedSubscription)
            callbacks_.onConfirmedSubscription();
        break;
    case Kind::MessageCreated:
        // Only the length of the content is logged, which keeps the chat text out of the log.
        log(kTag, QStringLiteral("here comes message: id=%1 type=%2 length=%3")
                      .arg(event.message.id)
                      .arg(event.message.messageType)
                      .arg(event.message.content.value_or(QString()).size()));
        // Stored before the callbacks run, so an owner that reads the store from its callback can
        // find the message there.
        storeMessage(event.message);
        // Type 1 comes from the agent's side. Every other type, activity messages included, counts
        // as delivered and is passed on with the echo id.
        if (event.message.messageType == 1) {
            if (callbacks_.onMessageReceived)
                callbacks_.onMessageReceived(event.message);
        } else if (callbacks_.onMessageDelivered) {
            callbacks_.onMessageDelivered(event.message, event.echoId);
        }
        break;
    case Kind::MessageUpdated:
        log(kTag, QStringLiteral("here comes the updated message: id=%1").arg(event.message.id));
        storeMessage(event.message);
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
        // The local store is emptied only when the status is "resolved" and the id is that of the
        // stored conversation. Other conversations, other statuses or an empty store change
        // nothing.
        const auto stored = storage_.conversationDao.getConversation();
        if (event.status == QStringLiteral("resolved") && stored && event.conversationId == stored->id)
            storage_.clear();
        break;
    }
    case Kind::PresenceUpdate:
        if (event.online) {
            if (callbacks_.onConversationIsOnline)
                callbacks_.onConversationIsOnline();
            // Starting a running QTimer restarts its countdown: with the default 40 seconds,
            // updates at 0 and 30 seconds move the offline report to 70.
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
    // Makes a getMessagesBefore() that is still waiting discard its page, which would otherwise
    // bring cleared messages back.
    ++clears_;
    storage_.clear();
}

void ChatwootRepository::dispose() {
    // The flag and the empty callbacks come first, because closing the socket or the service may
    // run code of this class again. During destruction the QPointers are not yet null, so these
    // two are what keeps resumed coroutines and onSocketLost() from reporting anything.
    disposed_ = true;
    callbacks_ = ChatwootCallbacks{};
    presenceTimer_.stop();
    presenceResetTimer_.stop();
    socket_.close();
    listening_ = false;
    service_.close();
}

} // namespace solvane::chat
