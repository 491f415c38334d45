#pragma once

// The state behind one kit client: stored records, the requests, the event socket with its subscription (kept
// open: after a drop it connects again and fetches what was said meanwhile), and the presence timers (one
// periodic publisher, one single-shot reset of the agent's online state).

#include "chat_kit/chatwoot_callbacks.h"
#include "chat_kit/chatwoot_client_service.h"
#include "chat_kit/chatwoot_event_socket.h"
#include "chat_kit/chatwoot_parameters.h"
#include "chat_kit/local_storage.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace solvane::chat {

class ChatwootRepository : public QObject {
    Q_OBJECT
public:
    ChatwootRepository(const ChatwootOptions& options, ChatwootParameters parameters,
                       ChatwootCallbacks callbacks, std::shared_ptr<ChatBoxDatabase> db,
                       QObject* parent = nullptr);
    ~ChatwootRepository() override;

    // Where a ChatwootClientException of the initialisation goes.
    enum class InitErrors { Report, Throw };
    // Saves the user, fetches and stores contact and conversation (client errors go to the error callback,
    // or out of the call with Throw, which then does not listen), then starts listening for events.
    QCoro::Task<> initialize(ChatwootUser user, InitErrors errors = InitErrors::Report);
    // Reports the stored messages when there are any.
    void getPersistedMessages();
    // Fetches, stores and reports the conversation's messages; client errors go to the error callback.
    QCoro::Task<> getMessages();
    // Fetches and stores the page of the conversation's messages before message `id`, oldest first (none:
    // the history starts there). A failed request throws ChatwootClientException.
    QCoro::Task<std::vector<ChatwootMessage>> getMessagesBefore(qint64 id);
    QCoro::Task<> sendMessage(ChatwootNewMessageRequest request);
    // Opens the event socket and subscribes with the stored contact's pubsub token (only when there is one).
    // The socket stays open: it connects again after a drop, and each subscription after the first fetches
    // the messages the gap may have hidden.
    void listenForEvents();
    // One presence update on the socket, while a socket exists.
    void sendAction();
    void clear();
    void dispose();

    LocalStorage& storage() { return storage_; }
    bool isListening() const { return listening_; }

private:
    void handleText(const QString& text);
    void handleEvent(const QString& text);
    // A failure of the local store while handling `what`: logged and reported as STORAGE_FAILED.
    void reportStorageFailure(const std::exception& error, const QString& what);
    // Stores a message; a failure is reported and the message goes on to be shown.
    void storeMessage(const ChatwootMessage& message);
    void storeMessages(const std::vector<ChatwootMessage>& messages, const QString& what);
    // The newest stored message's id; none when there is none or the store cannot be read (reported).
    std::optional<qint64> readNewestId();
    // Fetches and stores the messages after message `newest`, oldest first, page by page up to
    // kMaxMissedPages; none when the repository went away meanwhile.
    QCoro::Task<std::vector<ChatwootMessage>> fetchAfter(qint64 newest);
    void onSocketLost(const QString& reason, bool wasConfirmed, std::chrono::milliseconds retryIn);
    // Fetches, stores and reports (as retrieved messages) those after the newest stored one.
    QCoro::Task<> fetchMissedMessages();
    QString identifierText() const;

    ChatwootParameters parameters_;
    ChatwootCallbacks callbacks_;
    LocalStorage storage_;
    QSslConfiguration tls_;
    ChatwootClientService service_;
    ChatwootEventSocket socket_;
    bool listening_ = false;
    bool listenedBefore_ = false; // a subscription was confirmed once: later ones follow a gap
    bool disposed_ = false;
    int clears_ = 0;
    QTimer presenceTimer_;
    QTimer presenceResetTimer_;
};

} // namespace solvane::chat
