/*
 * Drives a support chat page from first display to leaving it. The constructor shows the stored
 * messages, then starts a coroutine that creates a kit client and retries until one runs, the
 * failure is final or the page is gone. The client reports back through the lambdas made in
 * callbacks(), which turn each event into a status change or a row in messages_. Page state
 * changes mostly pass through safeSetState, which drops them once isDisposed_ is set. Since
 * coroutines and callbacks can outlive the page or the client they began with, they hold a
 * QPointer and compare generation_ after a wait.
 */
#include "pages/custom_chat_page_state.h"

#include "client_context.h"
#include "infra/coro.h"
#include "infra/log.h"
#include "infra/translations.h"
#include "services/notifier.h"
#include "transport/trusted_certificates.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace solvane::app {
namespace {

const QString kTag = QStringLiteral("Chatwoot");

void say(const QString& text) {
    log(kTag, text);
}

// The dynamic type of an error, demangled ("std::runtime_error").
QString runtimeType(const std::exception& error) {
    // typeid on a reference to a polymorphic class gives the dynamic type, so a caught
    // std::exception& still names the derived class.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with std::free, after the
    // QString has taken its copy. On failure the mangled name is used, and freeing the null
    // pointer does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// Kit exceptions carry their own text; for the rest what() is read as UTF-8. The pointer form of
// dynamic_cast yields null for other types instead of throwing.
QString errorText(const std::exception& error) {
    if (const auto* client = dynamic_cast<const chat::ChatwootClientException*>(&error))
        return client->text();
    return QString::fromUtf8(error.what());
}

// C++ keeps no stack trace; the log names the place the error was caught.
const QString kStackTrace = QStringLiteral("at CustomChatPageState::initializeChatwoot");

chat::ChatwootUser kitRecordOf(const ChatUserRecord& record) {
    chat::ChatwootUser user;
    user.identifier = record.identifier;
    user.identifierHash = record.identifierHash;
    user.name = record.name;
    user.email = record.email;
    user.avatarUrl = record.avatarUrl;
    // Qt's variant map and the kit's JSON type share no direct conversion here, so the attributes
    // travel as compact JSON text. An empty map is skipped and leaves the kit's field at its
    // default.
    if (!record.customAttributes.isEmpty())
        user.customAttributes = chat::Json::parse(
            QJsonDocument::fromVariant(record.customAttributes).toJson(QJsonDocument::Compact).toStdString());
    return user;
}

// A string is returned without the quotes dump() would add: the string "abc" gives abc, the number
// 1700000000 gives 1700000000.
QString jsonText(const chat::Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// The file type of the first attachment ("file" when it names none); none without attachments.
std::optional<QString> firstAttachmentType(const chat::ChatwootMessage& message) {
    if (!message.attachments || !message.attachments->is_array() || message.attachments->empty())
        return std::nullopt;
    const chat::Json& first = message.attachments->front();
    if (first.is_object()) {
        const auto it = first.find("file_type");
        if (it != first.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("file");
}

// Runs an operation nobody waits for; an error it lets out ends in the log.
QCoro::Task<> unawaited(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        say(QStringLiteral("%1 failed: %2").arg(what, errorText(e)));
    }
}

} // namespace

// The order matters. bridge_ is built from baseUrl_, inboxToken_, record_ and options_, so these
// must stay declared before it in the class; the parameters themselves have been moved from by
// then. In the body, options_.kit is completed and the users are set before the first stored
// message is converted, and the stored history is shown before the start coroutine runs, so
// storedShown_ is settled when a subscription is confirmed.
CustomChatPageState::CustomChatPageState(ClientContext& context, AppServices services, QString baseUrl,
                                         QString inboxToken, ChatUserRecord user, QString title,
                                         Options options, QObject* parent)
    : QObject(parent), services_(services), baseUrl_(std::move(baseUrl)), inboxToken_(std::move(inboxToken)),
      record_(std::move(user)), title_(std::move(title)), options_(std::move(options)),
      bridge_({baseUrl_, inboxToken_, context.settings().mailDomainSuffix, context.settings().guestEmail,
               trustedCaCertificates(context.settings().extraCaBundle), options_.kit.requestTimeout,
               context.settings().chatBindKey},
              context.spx(), kitRecordOf(record_)) {
    options_.kit.baseUrl = baseUrl_;
    options_.kit.inboxToken = inboxToken_;
    options_.kit.databasePath = options_.databasePath;
    options_.kit.caCertificates = trustedCaCertificates(context.settings().extraCaBundle);
    initializeUsers();
    // The agent's name is looked up when it is asked for rather than kept in the rows, so a
    // language change only needs authorNamesChanged() for the rows and changed() for the
    // properties.
    messages_.setNameOf(
        [this](const ChatViewUser& author) { return author == agent_ ? agentName() : author.displayName(); });
    connect(&Translations::instance(), &Translations::changed, this, [this] {
        messages_.authorNamesChanged();
        emit changed();
    });
    showStoredMessages();
    unawaited(initializeChatwoot(), QStringLiteral("chat start"));
}

// Also covers a page destroyed without back(). After back() this is a second dispose, which finds
// no client and does nothing more.
CustomChatPageState::~CustomChatPageState() {
    dispose();
}

QString CustomChatPageState::connectionStatus() const {
    switch (status_) {
    case Status::Connecting:
        return tr("Connecting...");
    case Status::Connected:
        return tr("Connected");
    case Status::Reconnecting:
        return tr("Reconnecting...");
    case Status::FailedToConnect:
        return tr("Failed to connect");
    // The one status with a variable part: errorKind_ is set together with Status::Error in
    // onError. The switch has no default, so a compiler can point out a Status value that is added
    // but not handled.
    case Status::Error:
        break;
    }
    return tr("Error: %1").arg(errorKind_);
}

QString CustomChatPageState::agentName() const {
    return tr("Support Agent");
}

// Must run before any message is converted, since conversion takes its author from user_ or
// agent_. Without an identifier the user's id is "user".
void CustomChatPageState::initializeUsers() {
    user_ = ChatViewUser{record_.identifier.value_or(QStringLiteral("user")), std::nullopt, std::nullopt,
                         record_.avatarUrl};
    if (record_.name) {
        // The first word is the first name and the rest the last name: "Anna Maria Smith" gives
        // "Anna" and "Maria Smith", "Anna" gives "Anna" and an empty last name. A name of spaces
        // only gives two empty strings, as value(0) tolerates an empty list.
        const QStringList words = record_.name->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        user_.firstName = words.value(0);
        user_.lastName = words.mid(1).join(QLatin1Char(' '));
    }
    agent_ = ChatViewUser{QStringLiteral("agent"), QStringLiteral("Support"), QStringLiteral("Agent"),
                          std::nullopt};
    messages_.setOwnUserId(user_.id);
}

// The retry loop behind both the first start and the menu's reconnect. Taking a new generation_
// ends an earlier loop: if run 1 sleeps in its delay when reconnect makes the generation 2, it
// wakes, sees 1 != 2 and stops, so two loops never go on creating clients side by side.
QCoro::Task<> CustomChatPageState::initializeChatwoot() {
    QPointer<CustomChatPageState> self(this);
    const int run = ++generation_;
    std::chrono::milliseconds backoff = options_.retryDelay;
    for (;;) {
        if (!self || isDisposed_ || run != generation_)
            co_return;
        const StartResult result = co_await createClient();
        // Done also covers a start that was overtaken or failed for good, so the loop ends on it
        // in each of those cases. `self` is tested because the page may have been deleted during
        // the wait, and members must not be touched then.
        if (result == StartResult::Done || !self)
            co_return;
        // Only unreachable starts stretch the pause. With the defaults they wait 1, 2, 4, 8, 16
        // and then 30 seconds each time, as 32 is cut to the maximum. A reset identity waits the
        // plain retryDelay and leaves the backoff where it was.
        std::chrono::milliseconds pause = options_.retryDelay;
        if (result == StartResult::Unreachable) {
            pause = backoff;
            backoff = std::min(backoff * 2, options_.maxRetryDelay);
        }
        co_await delay(pause);
        if (!self || isDisposed_ || run != generation_)
            co_return;
        say(QStringLiteral("🔄 Retrying connection..."));
    }
}

QCoro::Task<CustomChatPageState::StartResult> CustomChatPageState::createClient() {
    QPointer<CustomChatPageState> self(this);
    // Read before the first suspension, so it equals the `run` of the loop that called. The user
    // is built here once as well, so that forgetIdentity below acts on the same user the client
    // was created with.
    const int run = generation_;
    const chat::ChatwootUser user = kitUser();
    try {
        std::unique_ptr<chat::ChatwootClient> client =
            co_await chat::ChatwootClient::createReady(options_.kit, callbacks(), user);
        if (!self || isDisposed_ || run != generation_) {
            // Left, or a newer start took over while this one was on its way.
            client->dispose();
            // release() hands the object over to deleteLater; without it the unique_ptr would
            // delete the client a second time.
            client.release()->deleteLater();
            co_return StartResult::Done;
        }
        releaseClient();
        client_ = std::move(client);
        // The history flag belongs to the client, not the page: a new client's first confirmed
        // subscription has to load the messages again.
        historyLoaded_ = false;
    } catch (const chat::ChatwootClientException& e) {
        if (!self)
            co_return StartResult::Done;
        say(QStringLiteral("⚠️ ClientException caught: %1").arg(e.text()));
        say(QStringLiteral("Exception type: %1").arg(runtimeType(e)));
        say(QStringLiteral("Exception details: %1").arg(e.text()));
        say(QStringLiteral("Stack trace: %1").arg(kStackTrace));
        say(QStringLiteral("Exception cause: %1").arg(e.cause()));
        say(QStringLiteral("Exception type: %1").arg(chat::typeName(e.type())));
        // The page shows Reconnecting for both outcomes below, since initializeChatwoot tries
        // again after either. Only the general handler further down ends the attempts.
        safeSetState([this] { status_ = Status::Reconnecting; });
        // Only the server saying the stored contact or conversation is gone starts a new one; an unreachable
        // or failing server leaves everything stored as it is and is tried again later.
        if (!e.identityGone())
            co_return StartResult::Unreachable;
        say(QStringLiteral("🔄 The stored conversation is gone: starting a new one, keeping the messages..."));
        try {
            chat::ChatwootClient::forgetIdentity(options_.kit, user);
        } catch (const std::exception& forgetError) {
            // A failed forget is logged and no more: the caller still pauses and starts again.
            say(QStringLiteral("⚠️ Failed to forget the stored conversation: %1")
                    .arg(errorText(forgetError)));
        }
        co_return StartResult::IdentityReset;
    } catch (const std::exception& e) {
        if (!self)
            co_return StartResult::Done;
        say(QStringLiteral("❌ Unexpected error: %1").arg(errorText(e)));
        say(QStringLiteral("Error type: %1").arg(runtimeType(e)));
        say(QStringLiteral("Stack trace: %1").arg(kStackTrace));
        // An error that is not a kit exception is treated as final. The function then returns
        // Done, so no retry follows and the user has to choose reconnect.
        safeSetState([this] { status_ = Status::FailedToConnect; });
        showErrorSnackBar(tr("Failed to initialize chat: %1").arg(errorText(e)));
    }
    co_return StartResult::Done;
}

// The identity comes from bridge_, not straight from record_, and the reads of the local store use
// this same user, so they address the chat the client is created for.
chat::ChatwootUser CustomChatPageState::kitUser() {
    const ChatIdentity identity = bridge_.buildIdentity();
    chat::ChatwootUser user;
    user.identifier = identity.identifier;
    user.name = identity.name;
    user.email = identity.email;
    user.customAttributes = bridge_.buildFlatAttributes(identity.userInfo);
    return user;
}

void CustomChatPageState::showStoredMessages() {
    try {
        // Pruning comes before the read and shares its try block: if either throws, storedShown_
        // stays false, the user is told, and the start of the client goes ahead regardless.
        if (const int pruned = chat::ChatwootClient::pruneGuests(options_.kit); pruned > 0)
            say(QStringLiteral("🧹 Removed %1 guest chats idle for 30 days.").arg(pruned));
        // Without an id to start below, the store is asked for its newest page.
        const auto stored =
            chat::ChatwootClient::storedMessages(options_.kit, kitUser(), {std::nullopt, kHistoryPageSize});
        say(QStringLiteral("💾 Loaded %1 persisted messages from local storage.").arg(stored.size()));
        loadPersistedMessages(stored);
        storedShown_ = true;
    } catch (const std::exception& e) {
        say(QStringLiteral("⚠️ The stored messages cannot be read: %1").arg(errorText(e)));
        showErrorSnackBar(tr("Failed to read the chat history: %1").arg(errorText(e)));
    }
}

// Rows still waiting for the server carry their echo id, a UUID with dashes that toLongLong
// rejects, so they are passed over. All rows are scanned, so the result doesn't depend on their
// order.
std::optional<qint64> CustomChatPageState::oldestShownId() const {
    std::optional<qint64> oldest;
    for (const auto& message : messages_.messages()) {
        bool ok = false;
        const qint64 id = message.id.toLongLong(&ok);
        if (ok && (!oldest || id < *oldest))
            oldest = id;
    }
    return oldest;
}

void CustomChatPageState::loadOlderMessages() {
    unawaited(loadOlder(), QStringLiteral("loading older messages"));
}

// Store first, server second, one page per call. Say the oldest row is 120 and the store holds 70
// to 119: the first call shows those. The next finds nothing below 70, notes that in
// storeEmptyBelow_ and asks the server. Should that request fail, a further call with 70 still the
// oldest goes straight to the server; once an older row is shown, the ids differ and the store is
// asked again.
QCoro::Task<> CustomChatPageState::loadOlder() {
    const auto oldest = oldestShownId();
    if (isDisposed_ || loadingOlder_ || historyComplete_ || !oldest)
        co_return;
    try {
        const auto stored =
            storeEmptyBelow_ == oldest
                ? std::vector<chat::ChatwootMessage>()
                : chat::ChatwootClient::storedMessages(options_.kit, kitUser(), {*oldest, kHistoryPageSize});
        if (!stored.empty()) {
            say(QStringLiteral("💾 Loaded %1 older messages from local storage.").arg(stored.size()));
            loadPersistedMessages(stored);
            co_return;
        }
        storeEmptyBelow_ = oldest;
    } catch (const std::exception& e) {
        say(QStringLiteral("⚠️ The stored messages cannot be read: %1").arg(errorText(e)));
        showErrorSnackBar(tr("Failed to read the chat history: %1").arg(errorText(e)));
        co_return;
    }
    // The store has nothing older: the server's pages follow once a client runs.
    if (!client_)
        co_return;
    // Everything needed to judge the answer is noted before the wait: whether the page still
    // exists, whether a newer start took over, and whether the chat was cleared.
    QPointer<CustomChatPageState> self(this);
    const int generation = generation_;
    const int clears = clears_;
    safeSetState([&] { loadingOlder_ = true; });
    try {
        const std::vector<chat::ChatwootMessage> older = co_await client_->fetchMessagesBefore(*oldest);
        if (!self)
            co_return;
        // Reset before the checks that may drop the page. Otherwise a dropped answer would leave
        // loadingOlder_ set, and loadOlder would return early from then on.
        safeSetState([&] { loadingOlder_ = false; });
        // A client let go meanwhile answers nothing, which says nothing about the history; a page that
        // comes after a clear belongs to the cleared history.
        if (generation != generation_ || clears != clears_)
            co_return;
        say(QStringLiteral("🌐 Loaded %1 older messages from server.").arg(older.size()));
        if (older.empty())
            historyComplete_ = true;
        loadPersistedMessages(older);
    } catch (const chat::ChatwootClientException& e) {
        // Leaving the page cancels the request: nothing to say.
        if (!self || isDisposed_)
            co_return;
        say(QStringLiteral("❌ Older messages failed: type=%1 cause=%2")
                .arg(chat::typeName(e.type()), e.cause()));
        safeSetState([&] { loadingOlder_ = false; });
        showErrorSnackBar(tr("Failed to load older messages: %1").arg(e.text()));
    }
}

// Each lambda holds a QPointer instead of `this`, because a released client is deleted on a later
// turn of the event loop and may outlast the page. A non-null `self` doesn't mean the page is
// still in use: after dispose() it may exist for a while, so calls that bypass safeSetState, such
// as those to bridge_, test isDisposed_ themselves.
chat::ChatwootCallbacks CustomChatPageState::callbacks() {
    QPointer<CustomChatPageState> self(this);
    chat::ChatwootCallbacks c;
    // The welcome changes the status text only. isConnected_, which sending depends on, waits for
    // the confirmed subscription.
    c.onWelcome = [self] {
        if (!self)
            return;
        say(QStringLiteral("🎉 Welcome! Connection established."));
        self->safeSetState([&] { self->status_ = Status::Connected; });
        if (!self->isDisposed_)
            self->bridge_.pushCustomAttributes();
    };
    c.onConfirmedSubscription = [self] {
        if (!self)
            return;
        // Later subscriptions of the same client follow a gap: the kit fetches what was missed by itself.
        const bool load = !self->historyLoaded_;
        say(load ? QStringLiteral("✅ Subscription confirmed. Loading messages...")
                 : QStringLiteral("✅ Subscription confirmed again."));
        self->safeSetState([&] {
            self->isConnected_ = true;
            self->connectionFailed_ = false;
            self->status_ = Status::Connected;
        });
        if (load && !self->isDisposed_) {
            // Set before loading, so a repeated confirmation from the same client doesn't load the
            // history twice.
            self->historyLoaded_ = true;
            self->loadMessages();
        }
    };
    c.onConnectionLost = [self](const QString& reason, bool wasListening) {
        if (!self)
            return;
        say(QStringLiteral("⚠️ Chat connection %1: %2")
                .arg(wasListening ? QStringLiteral("lost") : QStringLiteral("failed"), reason));
        self->safeSetState([&] {
            self->isConnected_ = false;
            // The event that would end the typing can't arrive over a lost connection, so the
            // indicator is cleared here.
            self->isAgentTyping_ = false;
            // A connection that had been listening shows as Reconnecting; one that never opened
            // counts as failed, which also sets connectionFailed_.
            self->connectionFailed_ = !wasListening;
            self->status_ = wasListening ? Status::Reconnecting : Status::FailedToConnect;
        });
    };
    c.onConversationStartedTyping = [self] {
        if (!self)
            return;
        say(QStringLiteral("⌨️ Agent started typing..."));
        self->safeSetState([&] { self->isAgentTyping_ = true; });
    };
    c.onConversationStoppedTyping = [self] {
        if (!self)
            return;
        say(QStringLiteral("⌨️ Agent stopped typing."));
        self->safeSetState([&] { self->isAgentTyping_ = false; });
    };
    c.onConversationIsOnline = [self] {
        if (!self)
            return;
        say(QStringLiteral("🟢 Agent is online."));
        self->safeSetState([&] { self->isAgentOnline_ = true; });
    };
    c.onConversationIsOffline = [self] {
        if (!self)
            return;
        say(QStringLiteral("🔴 Agent is offline."));
        self->safeSetState([&] { self->isAgentOnline_ = false; });
    };
    c.onMessageReceived = [self](const chat::ChatwootMessage& message) {
        if (!self)
            return;
        // What was written stays out of the log: its length only.
        say(QStringLiteral("📩 Received message: id=%1 from=%2 length=%3 time=%4")
                .arg(QString::number(message.id),
                     message.messageType == 1 ? QStringLiteral("agent") : QStringLiteral("me"),
                     QString::number(message.content.value_or(QString()).size()),
                     jsonText(message.createdAt)));
        self->addMessage(self->convertChatwootMessageToType(message));
        if (!self->isDisposed_)
            self->bridge_.handleBindPayload(message.content);
    };
    c.onMessageSent = [self](const chat::ChatwootMessage& message, const QString& echoId) {
        if (!self)
            return;
        say(QStringLiteral("✅ Message sent: echoId=%1 id=%2 length=%3")
                .arg(echoId, QString::number(message.id),
                     QString::number(message.content.value_or(QString()).size())));
        self->updateMessageStatus(echoId, message, ChatMessageStatus::Sent);
    };
    c.onMessageDelivered = [self](const chat::ChatwootMessage& message, const QString& echoId) {
        if (!self)
            return;
        say(QStringLiteral("📬 Message delivered: echoId=%1 id=%2").arg(echoId, QString::number(message.id)));
        self->updateMessageStatus(echoId, message, ChatMessageStatus::Delivered);
    };
    c.onPersistedMessagesRetrieved = [self](const std::vector<chat::ChatwootMessage>& list) {
        if (!self)
            return;
        say(QStringLiteral("💾 Loaded %1 persisted messages from local storage.").arg(list.size()));
        self->loadPersistedMessages(list);
    };
    c.onMessagesRetrieved = [self](const std::vector<chat::ChatwootMessage>& list) {
        if (!self)
            return;
        say(QStringLiteral("🌐 Loaded %1 messages from server.").arg(list.size()));
        self->loadRemoteMessages(list);
    };
    c.onError = [self](const chat::ChatwootClientException& error) {
        if (!self)
            return;
        const QString kind = chat::typeName(error.type());
        say(QStringLiteral("❌ Error: type=%1 cause=%2").arg(kind, error.cause()));
        self->safeSetState([&] {
            // A failed send or a failing local store says nothing of the connection; a failed send's row is
            // marked for a retry instead.
            if (error.type() == chat::ChatwootClientExceptionType::STORAGE_FAILED)
                return;
            // The error's data is looked up as an echo id. With no data, or no such row, the error
            // concerns the chat as a whole and goes to the status.
            const int row = error.data() ? self->messages_.rowOf(*error.data()) : -1;
            if (row < 0) {
                self->status_ = Status::Error;
                self->errorKind_ = kind;
                return;
            }
            // Only a row still being sent turns to Failed, so a late error can't undo a message
            // already marked sent or delivered. The notice below the block appears in every case,
            // storage failures included.
            if (self->messages_.messages()[size_t(row)].status == ChatMessageStatus::Sending) {
                ChatViewMessage failed = self->messages_.messages()[size_t(row)];
                failed.status = ChatMessageStatus::Failed;
                self->messages_.replace(row, std::move(failed));
            }
        });
        self->showErrorSnackBar(tr("Error: %1").arg(error.text()));
    };
    return c;
}

// Runs the change at once, before returning, which is why callers may capture locals by reference.
// `changed` is emitted even when the change returned early without altering anything.
void CustomChatPageState::safeSetState(const std::function<void()>& change) {
    if (isDisposed_)
        return;
    change();
    emit changed();
}

void CustomChatPageState::showErrorSnackBar(const QString& text) {
    if (isDisposed_)
        return;
    services_.notifier.show(text, 4000, Notifier::failure());
}

// Once the stored rows are on screen, only the server's messages are fetched. If they could not be
// read at the start, the kit's full load is used instead.
void CustomChatPageState::loadMessages() {
    if (!client_)
        return;
    if (storedShown_)
        unawaited(client_->fetchMessages(), QStringLiteral("loading messages"));
    else
        unawaited(client_->loadMessages(), QStringLiteral("loading messages"));
}

// Shared by the stored pages, the older pages and the server's list. The whole block is merged in
// one state change, so `changed` is emitted once per page rather than once per message.
void CustomChatPageState::loadPersistedMessages(const std::vector<chat::ChatwootMessage>& list) {
    std::vector<ChatViewMessage> block;
    block.reserve(list.size());
    for (const auto& message : list)
        block.push_back(convertChatwootMessageToType(message));
    safeSetState([&] { messages_.merge(std::move(block)); });
}

void CustomChatPageState::loadRemoteMessages(const std::vector<chat::ChatwootMessage>& list) {
    // The server's page joins what is shown; the stored history beyond it stays.
    loadPersistedMessages(list);
}

ChatViewMessage
CustomChatPageState::convertChatwootMessageToType(const chat::ChatwootMessage& message) const {
    ChatViewMessage out;
    // A message without a usable time gets the current one, so it always has a value to be placed
    // by.
    out.createdMs = message.createdAtMs().value_or(QDateTime::currentMSecsSinceEpoch());
    out.author = message.messageType == 1 ? agent_ : user_;
    out.id = QString::number(message.id);
    out.text = message.content.value_or(QString());
    out.attachmentType = firstAttachmentType(message);
    return out;
}

void CustomChatPageState::addMessage(ChatViewMessage message) {
    safeSetState([&] { messages_.putNewest(std::move(message)); });
}

// Matches by echo id first, then by server id. After the first answer the row carries the server's
// id, so a second one for the same message, "delivered" after "sent" for example, finds it through
// idRow. Without either row nothing changes.
void CustomChatPageState::updateMessageStatus(const QString& echoId, const chat::ChatwootMessage& sent,
                                              ChatMessageStatus status) {
    safeSetState([&] {
        const QString id = QString::number(sent.id);
        // Both rows are looked up before the id changes; afterwards they would share the server's
        // id and could not be told apart.
        const int echoRow = messages_.rowOf(echoId);
        const int idRow = messages_.rowOf(id);
        const int row = echoRow >= 0 ? echoRow : idRow;
        if (row < 0)
            return;
        ChatViewMessage message = messages_.messages()[size_t(row)];
        // "sent" and "delivered" travel on different connections and may come in either order: a status
        // only moves forward.
        if (!message.status || *message.status == ChatMessageStatus::Failed ||
            int(*message.status) < int(status))
            message.status = status;
        message.id = id;
        if (message != messages_.messages()[size_t(row)])
            messages_.replace(row, std::move(message));
        // The server's page may have listed the message before its answer came: one row stays.
        if (echoRow >= 0 && idRow >= 0)
            messages_.remove(idRow);
    });
}

// True means the message was taken into the list, not that it arrived: a later failure comes
// through onError and marks the row. Blank text is refused, but other text is sent untrimmed.
bool CustomChatPageState::handleSendPressed(const QString& text) {
    if (isDisposed_ || text.trimmed().isEmpty())
        return false;
    if (!client_ || !isConnected_) {
        say(QStringLiteral("⚠️ Cannot send: not connected."));
        showErrorSnackBar(tr("Not connected to chat service"));
        return false;
    }
    // The chat server refuses longer contents; the text stays with the user to shorten.
    if (text.size() > kMaxMessageLength) {
        say(QStringLiteral("⚠️ Cannot send: %1 characters, more than %2.")
                .arg(text.size())
                .arg(kMaxMessageLength));
        // The number is written out in the translated text and doesn't follow kMaxMessageLength by
        // itself.
        showErrorSnackBar(tr("Message too long: at most 150,000 characters"));
        return false;
    }
    const QString echoId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    say(QStringLiteral("📤 Sending message: echoId=%1 length=%2").arg(echoId).arg(text.size()));
    // The row must exist before the send starts, as the answer and the error both find it by this
    // echo id.
    addMessage(ChatViewMessage{echoId, user_, QDateTime::currentMSecsSinceEpoch(), text,
                               ChatMessageStatus::Sending, std::nullopt});
    unawaited(client_->sendMessage(text, echoId), QStringLiteral("sending a message"));
    client_->sendAction();
    return true;
}

// Only a Failed row qualifies, so a second press while the retry is running returns false and
// sends nothing. The row is tested before it is used as an index.
bool CustomChatPageState::retrySend(const QString& echoId) {
    const int row = messages_.rowOf(echoId);
    if (isDisposed_ || row < 0 || messages_.messages()[size_t(row)].status != ChatMessageStatus::Failed)
        return false;
    if (!client_ || !isConnected_) {
        showErrorSnackBar(tr("Not connected to chat service"));
        return false;
    }
    ChatViewMessage message = messages_.messages()[size_t(row)];
    say(QStringLiteral("📤 Sending message again: echoId=%1 length=%2").arg(echoId).arg(message.text.size()));
    // Copied out because `message` is moved into the list before the text is sent. The row goes
    // back to Sending first, since onError marks only such rows as failed again.
    const QString text = message.text;
    message.status = ChatMessageStatus::Sending;
    safeSetState([&] { messages_.replace(row, std::move(message)); });
    unawaited(client_->sendMessage(text, echoId), QStringLiteral("sending a message again"));
    return true;
}

void CustomChatPageState::menuSelected(const QString& value) {
    if (isDisposed_)
        return;
    if (value == QLatin1String("clear")) {
        // The kit's data goes first: if that throws, the rows stay visible and clears_ is
        // unchanged, so an older page under way is still accepted.
        try {
            if (client_)
                client_->clearClientData();
        } catch (const std::exception& e) {
            say(QStringLiteral("⚠️ Clearing the chat failed: %1").arg(errorText(e)));
            showErrorSnackBar(tr("Failed to clear the chat: %1").arg(errorText(e)));
            return;
        }
        ++clears_;
        safeSetState([this] {
            messages_.clear();
            historyComplete_ = false;
        });
    } else if (value == QLatin1String("reconnect")) {
        // The old client goes at once, so nothing can be sent through it while the new one is
        // being made. The start that follows raises generation_, which also makes an older page
        // requested through the old client be ignored.
        releaseClient();
        safeSetState([this] {
            isConnected_ = false;
            connectionFailed_ = false;
            status_ = Status::Connecting;
        });
        unawaited(initializeChatwoot(), QStringLiteral("reconnect"));
    }
}

// The page is already disposed when `closed` goes out, and the signal comes last, so nothing here
// touches the page after its receivers ran. A second call returns early and doesn't emit it again.
void CustomChatPageState::back() {
    if (isDisposed_)
        return;
    dispose();
    emit closed();
}

void CustomChatPageState::dispose() {
    // Set before the client is let go, so whatever it still reports while being disposed changes
    // nothing on the page.
    isDisposed_ = true;
    releaseClient();
}

// client_ is null as soon as this returns, so the checks in loadMessages, loadOlder and the send
// methods see no client even though the object itself lives a little longer.
void CustomChatPageState::releaseClient() {
    if (!client_)
        return;
    client_->dispose();
    client_.release()->deleteLater();
}

} // namespace solvane::app
