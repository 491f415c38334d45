/*
 * Runs the support chat as one coroutine driven by callbacks. run() checks the settings, sets up
 * the callbacks, creates the client and then sleeps on a Completion until something supplies the
 * exit code: a delivery, an error, the time limit, a stop signal or the end of input. Typed lines
 * go from LineReader to send(), which queues them until the client is listening. A sent message
 * stays in pending until the server's event stream returns it or an error names it, and that set
 * decides when leaving is possible.
 */
#include "chat_command.h"

#include "cli_app.h"
#include "status_line.h"
#include "stop_signals.h"

#include "app_data/app_data_controller.h"
#include "chat_kit/chat_box_database.h"
#include "chat_kit/chatwoot_client.h"
#include "client_context.h"
#include "infra/coro.h"
#include "support_chat/chat_account_bridge.h"
#include "transport/trusted_certificates.h"
#include "utils/lenient_json.h"
#include "utils/terminal_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <map>
#include <set>
#include <unistd.h>

namespace solvane::cli {
namespace {

using chat::ChatwootMessage;

QString messageLine(const ChatwootMessage& message) {
    const auto ms = message.createdAtMs();
    const QString when = ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("MM-dd HH:mm"))
                            : QStringLiteral("--");
    const QString who = message.messageType == 1 ? QCoreApplication::translate("CliChat", "客服")
                                                 : QCoreApplication::translate("CliChat", "我");
    // The three-argument arg() fills all places in one pass, so a "%1" inside a message is printed
    // as it stands.
    return QCoreApplication::translate("CliChat", "[%1] %2：%3")
        .arg(when, who, terminalSafe(message.content.value_or(QString())));
}

// Reads standard input line by line on the event loop.
class LineReader : public QObject {
    Q_OBJECT
public:
    LineReader() : notifier_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            char chunk[4096];
            const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                // At the end of input the descriptor stays readable, so an enabled notifier would
                // fire again and again.
                notifier_.setEnabled(false);
                emit ended();
                return;
            }
            pending_.append(chunk, n);
            qsizetype end;
            // A read may bring several lines or part of one: "a\nb" emits "a" and keeps "b" until
            // its newline comes. Decoding waits for the whole line, so a UTF-8 character split
            // between two reads is joined first.
            while ((end = pending_.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
                pending_.remove(0, end + 1);
                emit lineRead(line);
            }
        });
    }

signals:
    void lineRead(const QString& line);
    void ended();

private:
    QSocketNotifier notifier_;
    QByteArray pending_;
};

} // namespace

ChatCommand::ChatCommand(ClientContext& context, QTextStream& out, QTextStream& err)
    : context_(context), out_(out), err_(err) {}

chat::ChatwootUser ChatCommand::guestUser() {
    chat::ChatwootUser user;
    user.identifier = QStringLiteral("guest-%1").arg(QDateTime::currentMSecsSinceEpoch());
    user.name = QStringLiteral("Guest");
    return user;
}

chat::ChatwootUser ChatCommand::accountUser(ClientContext& context) {
    const auto& info = context.appData().userInfo();
    const chat::Json map = info ? *info : chat::Json();
    const QString email = lenient::textAt(map, "email").value_or(context.settings().guestEmail);
    chat::ChatwootUser user;
    user.email = email;
    // With neither an account e-mail nor a guest e-mail, the identifier is a new guest one, made
    // from the current time.
    user.identifier = email.isEmpty() ? guestUser().identifier : std::optional(email);
    user.name = lenient::textAt(map, "name")
                    .value_or(lenient::textAt(map, "username").value_or(QStringLiteral("Guest")));
    return user;
}

QCoro::Task<int> ChatCommand::run(chat::ChatwootUser record, std::optional<QString> sendOnly,
                                  std::chrono::seconds sendLimit) {
    const Settings& settings = context_.settings();
    // A setting that still contains "your-" counts as not filled in, and the command ends before
    // any connection is made.
    if (settings.chatBaseUrl.contains(QStringLiteral("your-")) ||
        settings.chatInboxToken.contains(QStringLiteral("your-"))) {
        err_ << QCoreApplication::translate("CliChat", "Chat 配置缺失") << '\n';
        err_.flush();
        co_return Failure;
    }
    const QList<QSslCertificate> cas = trustedCaCertificates(settings.extraCaBundle);
    ChatAccountBridge bridge({.baseUrl = settings.chatBaseUrl,
                              .inboxToken = settings.chatInboxToken,
                              .mailDomainSuffix = settings.mailDomainSuffix,
                              .guestEmail = settings.guestEmail,
                              .caCertificates = cas,
                              .bindKey = settings.chatBindKey},
                             context_.spx(), record);
    chat::ChatwootOptions options;
    options.baseUrl = settings.chatBaseUrl;
    options.inboxToken = settings.chatInboxToken;
    options.databasePath = chat::ChatBoxDatabase::defaultPath();
    options.caCertificates = cas;

    try {
        chat::ChatwootClient::pruneGuests(options);
    } catch (const std::exception& e) {
        err_ << QCoreApplication::translate("CliChat", "错误：%1")
                    .arg(terminalSafe(QString::fromUtf8(e.what())))
             << '\n';
        err_.flush();
        co_return Failure;
    }

    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // The second argument is false for a single message and when the output goes to a file or
    // pipe.
    StatusLine line(out_, terminal && !sendOnly);
    bool connected = false;
    bool reconnecting = false;
    bool agentOnline = false;
    bool agentTyping = false;
    auto refresh = [&] {
        if (sendOnly)
            return;
        QString text = connected      ? QCoreApplication::translate("CliChat", "已连接")
                       : reconnecting ? QCoreApplication::translate("CliChat", "重新连接中…")
                                      : QCoreApplication::translate("CliChat", "连接中…");
        text += agentOnline ? QCoreApplication::translate("CliChat", " · 客服在线")
                            : QCoreApplication::translate("CliChat", " · 客服离线");
        if (agentTyping)
            text += QCoreApplication::translate("CliChat", " · 客服正在输入…");
        line.update(text);
    };
    // The same message can arrive with the history, as a delivery and again after a gap; its id is
    // printed the first time and skipped afterwards.
    std::set<qint64> shown;
    auto show = [&](const ChatwootMessage& message) {
        if (sendOnly || !shown.insert(message.id).second)
            return;
        line.println(messageLine(message));
    };
    // Takes a copy because it sorts. Messages with equal times go by id, so ids 9 and 7 from the
    // same millisecond print as 7, 9; a message without a time counts as 0 and comes first.
    auto showList = [&](std::vector<ChatwootMessage> list) {
        std::sort(list.begin(), list.end(), [](const ChatwootMessage& a, const ChatwootMessage& b) {
            return a.createdAtMs().value_or(0) != b.createdAtMs().value_or(0)
                       ? a.createdAtMs().value_or(0) < b.createdAtMs().value_or(0)
                       : a.id < b.id;
        });
        for (const auto& m : list)
            show(m);
    };

    Completion<int> done;
    // Kit callbacks finish on a later turn of the event loop: the client must not go away inside its own
    // callback.
    auto finish = [done](int code) {
        QTimer::singleShot(0, [done, code]() mutable { done.setValue(code); });
    };
    std::unique_ptr<chat::ChatwootClient> client;
    std::set<QString> pending; // echo ids sent and not yet delivered
    QStringList queued;        // lines typed before the subscription was confirmed
    bool inputEnded = false;
    // Has to be called after each event that may have been the last one awaited. With "hi" piped
    // in, the input can end while the line is still queued: nothing happens then, and the delivery
    // of "hi" calls this again and ends the run with Success.
    auto finishIfIdle = [&] {
        if (inputEnded && pending.empty() && queued.isEmpty())
            finish(Success);
    };
    auto send = [&](const QString& text) {
        if (text.isEmpty())
            return;
        if (text.size() > chat::ChatwootNewMessageRequest::kMaxContentLength) {
            line.println(
                QCoreApplication::translate("CliChat", "错误：消息过长，最多 150,000 个字符（未发送）"));
            // Nothing was sent, so no delivery would end a single-message run; it has to end here.
            if (sendOnly)
                finish(Failure);
            return;
        }
        // The client is null until create() has returned, and after a lost connection it may exist
        // without listening. Both cases put the text in the queue.
        if (!client || !client->isListening()) {
            queued.append(text);
            return;
        }
        const QString echoId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Recorded before the call, so a callback made during it already finds the id.
        pending.insert(echoId);
        client->sendMessage(text, echoId);
        client->sendAction();
    };

    // The callbacks hold references to locals of this coroutine. These live in its frame, so they
    // stay valid while it is suspended, until run() ends.
    chat::ChatwootCallbacks callbacks;
    callbacks.onWelcome = [&] {
        connected = true;
        refresh();
        bridge.pushCustomAttributes();
    };
    // The subscription is confirmed again after a reconnection; the history is loaded the first
    // time only.
    bool historyShown = false;
    callbacks.onConfirmedSubscription = [&] {
        connected = true;
        reconnecting = false;
        refresh();
        if (sendOnly) {
            // A reconnection while the message is still on its way must not send it twice.
            if (pending.empty())
                send(*sendOnly);
        } else if (!std::exchange(historyShown, true)) {
            client->loadMessages();
        }
        // The queue is emptied before the loop, because send() may append to it again if the
        // client is not listening.
        for (const QString& text : std::exchange(queued, {}))
            send(text);
    };
    callbacks.onConnectionLost = [&](const QString&, bool wasListening) {
        connected = false;
        // A connection lost before it ever listened is still shown as connecting, not as
        // reconnecting.
        reconnecting = wasListening;
        refresh();
    };
    callbacks.onConversationStartedTyping = [&] {
        agentTyping = true;
        refresh();
    };
    callbacks.onConversationStoppedTyping = [&] {
        agentTyping = false;
        refresh();
    };
    callbacks.onConversationIsOnline = [&] {
        agentOnline = true;
        refresh();
    };
    callbacks.onConversationIsOffline = [&] {
        agentOnline = false;
        refresh();
    };
    callbacks.onPersistedMessagesRetrieved = showList;
    callbacks.onMessageReceived = [&](const ChatwootMessage& message) {
        // The message that arrives ends the typing notice, without waiting for the stopped-typing
        // event.
        agentTyping = false;
        show(message);
        refresh();
        bridge.handleBindPayload(message.content);
    };
    std::map<qint64, QString> sentIds; // server id → echo id of each message the server took
    // Reached from the delivery callback and from the list of missed messages. A single-message
    // run reports success here; otherwise the command may leave if the input has ended.
    auto delivered = [&](const ChatwootMessage& message, const QString& echoId) {
        show(message);
        pending.erase(echoId);
        if (sendOnly && pending.empty()) {
            out_ << QCoreApplication::translate("CliChat", "已送达") << '\n';
            out_.flush();
            finish(Success);
        }
        finishIfIdle();
    };
    // The server has taken the message, but it stays pending. Suppose id 42 is stored with echo id
    // "e1" and the connection then drops: when the missed messages include 42, "e1" is found
    // through this map, is still pending, and counts as delivered.
    callbacks.onMessageSent = [&](const ChatwootMessage& message, const QString& echoId) {
        sentIds[message.id] = echoId;
    };
    callbacks.onMessageDelivered = delivered;
    // After a gap in the event stream the delivery of a sent message arrives with the missed messages.
    callbacks.onMessagesRetrieved = [&](const std::vector<ChatwootMessage>& list) {
        showList(list);
        for (const auto& message : list)
            if (const auto sent = sentIds.find(message.id);
                sent != sentIds.end() && pending.contains(sent->second))
                delivered(message, sent->second);
    };
    callbacks.onError = [&](const chat::ChatwootClientException& error) {
        line.println(QCoreApplication::translate("CliChat", "错误：%1 %2")
                         .arg(typeName(error.type()), terminalSafe(error.cause())));
        // Where the error carries an echo id, that message is given up, so it no longer holds back
        // the exit at the end of input.
        if (error.data())
            pending.erase(*error.data());
        if (sendOnly)
            finish(Unreachable);
        finishIfIdle();
    };

    StopSignals stopSignals;
    // Stopping ends the wait with Success even if messages are still pending. It is no kit
    // callback, so it sets the result directly instead of going through finish().
    QObject::connect(&stopSignals, &StopSignals::stopRequested,
                     [done](int) mutable { done.setValue(Success); });
    QTimer sendTimer;
    if (sendOnly) {
        sendTimer.setSingleShot(true);
        QObject::connect(&sendTimer, &QTimer::timeout, [&] {
            err_ << QCoreApplication::translate("CliChat", "错误：消息未能在 %1 秒内送达")
                        .arg(sendLimit.count())
                 << '\n';
            err_.flush();
            finish(Unreachable);
        });
        // Started before the client is created, so the limit covers connecting as well as sending.
        sendTimer.start(sendLimit);
    }
    const chat::ChatwootUser kitUser = bridge.kitUser();
    client = co_await chat::ChatwootClient::create(options, callbacks, kitUser);
    refresh();

    std::unique_ptr<LineReader> reader;
    // A single-message run leaves standard input unread. Otherwise reading starts once the client
    // exists; lines typed earlier wait in the descriptor until then.
    if (!sendOnly) {
        reader = std::make_unique<LineReader>();
        QObject::connect(reader.get(), &LineReader::lineRead, send);
        QObject::connect(reader.get(), &LineReader::ended, [&] {
            inputEnded = true;
            finishIfIdle();
        });
    }
    // Suspends here while the event loop runs the callbacks, the reader and the timer; the first
    // result set becomes the exit code.
    const int code = co_await done;
    client->dispose();
    line.finish();
    co_return code;
}

} // namespace solvane::cli

#include "chat_command.moc"
