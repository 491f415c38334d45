#pragma once

// A client of one chat server inbox for one chatting user: creates contact and conversation when missing or
// rejected, loads and sends messages, follows the event socket and keeps the history on disk.

#include "chat_kit/chat_box_database.h"
#include "chat_kit/chatwoot_callbacks.h"
#include "chat_kit/chatwoot_parameters.h"
#include "chat_kit/chatwoot_records.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace solvane::chat {

class ChatwootRepository;

class ChatwootClient : public QObject {
    Q_OBJECT
public:
    // Opens the local database, creates the client and starts its initialisation without waiting for it.
    // Fails with std::runtime_error when the database cannot be opened.
    static QCoro::Task<std::unique_ptr<ChatwootClient>>
    create(ChatwootOptions options, ChatwootCallbacks callbacks, ChatwootUser user);
    // Like create, but waits until the contact and conversation are known: a ChatwootClientException there
    // fails the creation (the client is gone) instead of reaching the error callback. The client is
    // listening for events when it is handed over.
    static QCoro::Task<std::unique_ptr<ChatwootClient>>
    createReady(ChatwootOptions options, ChatwootCallbacks callbacks, ChatwootUser user);
    // Forgets the contact and conversation stored for `user` (its messages stay readable), so that the next
    // client starts with a new contact and conversation.
    static void forgetIdentity(const ChatwootOptions& options, const ChatwootUser& user);
    // Removes the stored data of guests idle for longer than kGuestRetention (see LocalStorage::pruneGuests),
    // once per store and process; returns how many.
    static int pruneGuests(const ChatwootOptions& options);
    static constexpr std::chrono::hours kGuestRetention{24 * 30};
    // The messages stored for `user` within `window` (see ChatwootMessagesDao::getMessages), newest first,
    // read without reaching the server (std::runtime_error when the store cannot be read).
    static std::vector<ChatwootMessage> storedMessages(const ChatwootOptions& options,
                                                       const ChatwootUser& user,
                                                       ChatBoxDatabase::KeyWindow window = {});

    ~ChatwootClient() override;

    const ChatwootParameters& parameters() const { return parameters_; }
    // Reports the stored messages (when there are any), then the server's.
    QCoro::Task<> loadMessages();
    // Fetches, stores and reports the server's latest messages (and those between them and the stored
    // history).
    QCoro::Task<> fetchMessages();
    // Fetches and stores the server's page of messages before message `id`, oldest first; none when the
    // history starts there. A failed request throws ChatwootClientException.
    QCoro::Task<std::vector<ChatwootMessage>> fetchMessagesBefore(qint64 id);
    QCoro::Task<> sendMessage(QString content, QString echoId);
    void sendAction();
    // This client's stored conversation and messages; user and contact stay.
    void clearClientData();
    // Closes the socket, stops the timers and drops the callbacks; later events report nothing.
    void dispose();
    // Whether the event socket's subscription is confirmed.
    bool isListening() const;

private:
    static std::unique_ptr<ChatwootClient> make(ChatwootOptions options, ChatwootCallbacks callbacks,
                                                const ChatwootUser& user);
    ChatwootClient(ChatwootOptions options, ChatwootParameters parameters, ChatwootCallbacks callbacks);
    QCoro::Task<> initialize(ChatwootUser user);

    ChatwootParameters parameters_;
    ChatwootRepository* repository_ = nullptr; // a child
};

} // namespace solvane::chat
