/*
 * Binds one user of one inbox to a stored history and leaves the network and socket work to a
 * repository that it owns as a QObject child. The static helpers reach the same stored data
 * without a client, because they derive the same key from the options and the user. Both creation
 * paths build the object through make and differ only in whether they wait for initialisation.
 * Since callbacks or suspended calls may outlive the client, some methods hold the repository
 * through a QPointer.
 */
#include "chat_kit/chatwoot_client.h"

#include "chat_kit/chatwoot_repository.h"
#include "infra/log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <set>

namespace solvane::chat {

// The key selects the stored data, so a change to its format or order cuts existing users off from
// their history. Base "B", identifier "u1" and token "T" give "B|||u1|||T".
QString ChatwootParameters::clientInstanceKeyOf(const QString& baseUrl, const QString& identifier,
                                                const QString& inboxToken) {
    return QStringLiteral("%1|||%2|||%3").arg(baseUrl, identifier, inboxToken);
}

namespace {

QString identifierOf(const ChatwootUser& user) {
    // Users without an identifier get the literal text "null" and therefore share one key per base
    // URL and inbox.
    return user.identifier.value_or(QStringLiteral("null"));
}

QString clientKeyOf(const ChatwootOptions& options, const ChatwootUser& user) {
    return ChatwootParameters::clientInstanceKeyOf(options.baseUrl, identifierOf(user), options.inboxToken);
}

} // namespace

std::unique_ptr<ChatwootClient> ChatwootClient::make(ChatwootOptions options, ChatwootCallbacks callbacks,
                                                     const ChatwootUser& user) {
    // The key and identifier are taken from options here, before options is moved into the
    // constructor.
    ChatwootParameters parameters{true, options.baseUrl, options.inboxToken, clientKeyOf(options, user),
                                  identifierOf(user)};
    return std::unique_ptr<ChatwootClient>(
        new ChatwootClient(std::move(options), std::move(parameters), std::move(callbacks)));
}

QCoro::Task<std::unique_ptr<ChatwootClient>>
ChatwootClient::create(ChatwootOptions options, ChatwootCallbacks callbacks, ChatwootUser user) {
    std::unique_ptr<ChatwootClient> client = make(std::move(options), std::move(callbacks), user);
    // The returned task is deliberately not awaited. A database that cannot be opened has already
    // failed inside make, while later initialisation errors are logged by initialize.
    client->initialize(std::move(user));
    co_return client;
}

QCoro::Task<std::unique_ptr<ChatwootClient>>
ChatwootClient::createReady(ChatwootOptions options, ChatwootCallbacks callbacks, ChatwootUser user) {
    std::unique_ptr<ChatwootClient> client = make(std::move(options), std::move(callbacks), user);
    // If this throws, the local unique_ptr destroys the client as the exception leaves, so the
    // caller never holds a half-ready one.
    co_await client->repository_->initialize(std::move(user), ChatwootRepository::InitErrors::Throw);
    co_return client;
}

void ChatwootClient::forgetIdentity(const ChatwootOptions& options, const ChatwootUser& user) {
    LocalStorage::forgetIdentity(*ChatBoxDatabase::open(options.databasePath), clientKeyOf(options, user));
}

int ChatwootClient::pruneGuests(const ChatwootOptions& options) {
    // Once per store and process: no guest reaches 30 idle days while the program runs.
    static std::set<QString> pruned;
    // The absolute path makes different spellings of one store count as the same store.
    const QString path = QFileInfo(options.databasePath).absoluteFilePath();
    if (pruned.contains(path))
        return 0;
    const int count = LocalStorage::pruneGuests(ChatBoxDatabase::open(options.databasePath),
                                                QDateTime::currentMSecsSinceEpoch(), kGuestRetention);
    // Recorded only after success, so a prune that threw is tried again on the next call.
    pruned.insert(path);
    return count;
}

std::vector<ChatwootMessage> ChatwootClient::storedMessages(const ChatwootOptions& options,
                                                            const ChatwootUser& user,
                                                            ChatBoxDatabase::KeyWindow window) {
    // A temporary storage view under the user's key is enough here; no repository or socket is
    // created.
    const LocalStorage storage(ChatBoxDatabase::open(options.databasePath), clientKeyOf(options, user));
    return storage.messagesDao.getMessages(window);
}

// parameters_ takes a copy because the argument itself is moved on into the repository.
ChatwootClient::ChatwootClient(ChatwootOptions options, ChatwootParameters parameters,
                               ChatwootCallbacks callbacks)
    : parameters_(parameters) {
    repository_ = new ChatwootRepository(options, std::move(parameters), std::move(callbacks),
                                         ChatBoxDatabase::open(options.databasePath), this);
}

ChatwootClient::~ChatwootClient() {
    // The repository is shut down while this object is still whole; QObject's destructor deletes
    // it as a child afterwards.
    dispose();
}

QCoro::Task<> ChatwootClient::initialize(ChatwootUser user) {
    QPointer<ChatwootRepository> repository(repository_);
    // create drops this task, so an exception left to escape would reach nobody; it is logged
    // instead.
    try {
        co_await repository->initialize(std::move(user));
    } catch (const std::exception& e) {
        log(QStringLiteral("Chatwoot"),
            QStringLiteral("initialisation failed: %1").arg(QString::fromStdString(e.what())));
    }
}

QCoro::Task<> ChatwootClient::loadMessages() {
    QPointer<ChatwootRepository> repository(repository_);
    repository->getPersistedMessages();
    // Reporting the stored messages can run callbacks that destroy the client, and the repository
    // with it. The QPointer is then null and the server fetch is skipped.
    if (repository)
        co_await repository->getMessages();
}

QCoro::Task<> ChatwootClient::sendMessage(QString content, QString echoId) {
    QPointer<ChatwootRepository> repository(repository_);
    // A named request: g++ 12 destroys a braced temporary passed to a coroutine twice.
    ChatwootNewMessageRequest request{std::move(content), std::move(echoId)};
    co_await repository->sendMessage(request);
}

QCoro::Task<> ChatwootClient::fetchMessages() {
    co_await repository_->getMessages();
}

QCoro::Task<std::vector<ChatwootMessage>> ChatwootClient::fetchMessagesBefore(qint64 id) {
    std::vector<ChatwootMessage> list = co_await repository_->getMessagesBefore(id);
    co_return list;
}

void ChatwootClient::sendAction() {
    repository_->sendAction();
}

void ChatwootClient::clearClientData() {
    repository_->clear();
}

void ChatwootClient::dispose() {
    // Runs again from the destructor after an explicit dispose, so the repository's dispose must
    // tolerate a second call.
    repository_->dispose();
}

bool ChatwootClient::isListening() const {
    return repository_->isListening();
}

} // namespace solvane::chat
