#pragma once

#include <QCoroTask>
#include <QString>
#include <QTextStream>

#include <chrono>
#include <optional>

namespace solvane {
class ClientContext;
}

namespace solvane::chat {
struct ChatwootUser;
}

namespace solvane::cli {

// The support chat in a terminal, through the same kit and identity as the window: the history, agent
// messages as they arrive, the agent's typing and online state on a status line, and every line typed sent
// as a message. Ctrl-C (or the end of standard input, once everything typed is delivered) leaves.
class ChatCommand {
public:
    ChatCommand(ClientContext& context, QTextStream& out, QTextStream& err);

    // `user`: the chat user record (the account's or a guest's); `sendOnly`: send this one message, exit
    // once the server's event stream has returned it, or with Unreachable after `sendLimit`.
    QCoro::Task<int> run(chat::ChatwootUser user, std::optional<QString> sendOnly,
                         std::chrono::seconds sendLimit = std::chrono::seconds(30));

    // The record of a guest: identifier "guest-{ms}", name "Guest", no e-mail.
    static chat::ChatwootUser guestUser();
    // The record of the logged-in account from its user info (e-mail or the guest e-mail, name or username).
    static chat::ChatwootUser accountUser(ClientContext& context);

private:
    ClientContext& context_;
    QTextStream& out_;
    QTextStream& err_;
};

} // namespace solvane::cli
