#pragma once

#include "chat_kit/chatwoot_client.h"
#include "pages/chat_message_list.h"
#include "pages/support_chat_entry.h"
#include "services/app_services.h"
#include "support_chat/chat_account_bridge.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The support chat screen: one kit client for the page's chat server and inbox, the messages the chat view
// shows (row 0 the newest, merged by id from the store, the server and the event socket), the connection
// status strip, the agent's typing and presence, sending with echo ids, the menu (clear, reconnect) and the
// retries of a failed start. Every state change after the page was left is dropped.
class CustomChatPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(solvane::app::ChatMessageList* messages READ messages CONSTANT)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isAgentTyping READ isAgentTyping NOTIFY changed)
    Q_PROPERTY(bool isAgentOnline READ isAgentOnline NOTIFY changed)
    Q_PROPERTY(QString connectionStatus READ connectionStatus NOTIFY changed)
    // The event socket could not be opened (retries go on); the strip offers Reconnect.
    Q_PROPERTY(bool connectionFailed READ connectionFailed NOTIFY changed)
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    // An older page of the history is on its way from the server.
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)

public:
    struct Options {
        QString databasePath; // the kit's SQLite file
        // Pause before starting again: after the server dropped the stored identity at once, after a start
        // that could not reach the server first this long, doubling up to maxRetryDelay.
        std::chrono::milliseconds retryDelay{1000};
        std::chrono::milliseconds maxRetryDelay{30000};
        // The kit's time limits (presence intervals, request limit); base URL, inbox, database and CAs are
        // filled in by the page.
        chat::ChatwootOptions kit;
    };

    // Starts the chat at once (initializeUsers, then initializeChatwoot without waiting).
    CustomChatPageState(ClientContext& context, AppServices services, QString baseUrl, QString inboxToken,
                        ChatUserRecord user, QString title, Options options, QObject* parent = nullptr);
    ~CustomChatPageState() override;

    const QString& title() const { return title_; }
    ChatMessageList* messages() { return &messages_; }
    bool isConnected() const { return isConnected_; }
    bool isAgentTyping() const { return isAgentTyping_; }
    bool isAgentOnline() const { return isAgentOnline_; }
    // "Connecting...", "Connected", "Reconnecting...", "Failed to connect" or "Error: {kind}", in the current
    // language.
    QString connectionStatus() const;
    bool connectionFailed() const { return connectionFailed_; }
    bool loadingOlder() const { return loadingOlder_; }
    // The server said the history starts at the oldest message shown.
    bool historyComplete() const { return historyComplete_; }
    // The agent as the page names it: the support team, in the current language.
    QString agentName() const;
    bool isDisposed() const { return isDisposed_; }
    bool hasClient() const { return client_ != nullptr; }
    const ChatViewUser& user() const { return user_; }
    const ChatViewUser& agent() const { return agent_; }

    void initializeUsers();
    QCoro::Task<> initializeChatwoot();
    void loadMessages();
    void loadPersistedMessages(const std::vector<chat::ChatwootMessage>& list);
    // Messages read from the store or fetched from the server at a time: the newest page when the page
    // opens, then one older page each time the user reaches the top.
    static constexpr int kHistoryPageSize = 50;
    // Shows the page of messages before the oldest one shown: from the store while it has them, then from
    // the server until it has none. Does nothing while a page is on its way or the history is complete.
    Q_INVOKABLE void loadOlderMessages();
    void loadRemoteMessages(const std::vector<chat::ChatwootMessage>& list);
    ChatViewMessage convertChatwootMessageToType(const chat::ChatwootMessage& message) const;
    void addMessage(ChatViewMessage message);
    // The row of the message sent with `echoId` (or already listed under the server's id) takes the server's
    // id and moves forward to `status`.
    void updateMessageStatus(const QString& echoId, const chat::ChatwootMessage& message,
                             ChatMessageStatus status);
    static constexpr qsizetype kMaxMessageLength = chat::ChatwootNewMessageRequest::kMaxContentLength;
    // Sends the text; false (the text stays with the caller) when there is nothing to send, the chat is not
    // connected or the text is over kMaxMessageLength.
    Q_INVOKABLE bool handleSendPressed(const QString& text);
    // Sends a failed message again with its echo id (one row whatever happens); false when the chat is not
    // connected or no failed message has that id.
    Q_INVOKABLE bool retrySend(const QString& echoId);
    // The menu: "clear" or "reconnect".
    Q_INVOKABLE void menuSelected(const QString& value);
    // The back button: leaves the page (dispose) and reports `closed`.
    Q_INVOKABLE void back();
    // Ends the page: later events, retries and state changes do nothing; the client is disposed.
    void dispose();

signals:
    void changed();
    void closed();

private:
    void safeSetState(const std::function<void()>& change);
    void showErrorSnackBar(const QString& text);
    chat::ChatwootCallbacks callbacks();
    // Disposes the client and lets it go on a later turn of the event loop (never inside its own callback).
    void releaseClient();
    // One start of the kit client: Done once it runs, or when it failed for good (said on the page);
    // IdentityReset when the server dropped the stored conversation; Unreachable when the server could not be
    // reached or failed.
    enum class StartResult { Done, IdentityReset, Unreachable };
    QCoro::Task<StartResult> createClient();
    // The kit's record of the chatting user.
    chat::ChatwootUser kitUser();
    // Removes guest chats idle for 30 days, then shows the history stored on this computer at once, whatever
    // the server answers later.
    void showStoredMessages();
    QCoro::Task<> loadOlder();
    // The smallest server id among the rows; none when no row has one.
    std::optional<qint64> oldestShownId() const;

    AppServices services_;
    QString baseUrl_;
    QString inboxToken_;
    ChatUserRecord record_;
    QString title_;
    Options options_;
    ChatAccountBridge bridge_;
    std::unique_ptr<chat::ChatwootClient> client_;
    ChatMessageList messages_;
    bool isConnected_ = false;
    bool isAgentTyping_ = false;
    bool isAgentOnline_ = false;
    enum class Status { Connecting, Connected, Reconnecting, FailedToConnect, Error };
    Status status_ = Status::Connecting;
    QString errorKind_; // the kit's name of the last error, for Status::Error
    bool connectionFailed_ = false;
    bool historyLoaded_ = false; // the current client reported its history
    bool loadingOlder_ = false;
    bool historyComplete_ = false;
    std::optional<qint64> storeEmptyBelow_; // the store has nothing older than this id
    bool storedShown_ = false;              // the stored history is shown: a client only fetches the server's
    bool isDisposed_ = false;
    ChatViewUser user_;
    ChatViewUser agent_;
    // Counts starts: a creation finishing after a newer start lets its client go.
    int generation_ = 0;
    int clears_ = 0; // counts clears: an older page asked for before one is dropped
};

} // namespace solvane::app
