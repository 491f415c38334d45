#pragma once

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <optional>

namespace solvane {
class ClientContext;
}

namespace solvane::cli {

// 0 success, 1 any other failure, 2 refused by the service (or not logged in), 3 service unreachable,
// 4 the engine failed to start, 64 usage.
enum ExitCode : int {
    Success = 0,
    Failure = 1,
    Refused = 2,
    Unreachable = 3,
    EngineFailure = 4,
    Usage = 64,
    Interrupted = 130, // stopped by Ctrl-C or SIGTERM before the tunnel was up
};

struct CommandLine {
    QString command;
    QStringList arguments;
    bool json = false;
    bool passwordStdin = false;
    QString inviteCode;
    QString node;
    bool guest = false;
    std::optional<QString> send;
    std::chrono::seconds sendLimit{30}; // how long chat --send waits for its message to be delivered
    QString outFile{};                  // where diagnostics writes its archive; empty: a new name here
};

// The account commands of the command-line client, over the same core as the window.
class CliApp {
public:
    CliApp(ClientContext& context, QTextStream& out, QTextStream& err);

    QCoro::Task<int> run(CommandLine commandLine);

private:
    using Json = nlohmann::ordered_json;

    QCoro::Task<int> login(QString email);
    QCoro::Task<int> registerAccount(QString email);
    QCoro::Task<int> logout();
    QCoro::Task<int> status();
    QCoro::Task<int> nodes();
    QCoro::Task<int> notice();
    QCoro::Task<int> plans();
    QCoro::Task<int> chat();
    int diagnostics();

    QCoro::Task<bool> requireLogin();
    QCoro::Task<> refreshDomainsQuietly();
    std::optional<QString> readPassword();
    QCoro::Task<int> fail(std::exception_ptr error);
    // A second line naming why the last route to the service failed, so a block reads unlike an outage.
    QString routeFailureLine() const;
    void print(const Json& json, const QString& text);

    ClientContext& context_;
    QTextStream& out_;
    QTextStream& err_;
    CommandLine commandLine_;
};

} // namespace solvane::cli
