#pragma once

// Runs the built solvane-devstack as a child process with a temporary state folder and profile, waits for
// its ready line and stops it with SIGTERM. Also runs the independent command-line clients (curl, h2load,
// openssl) the integration tests check it with.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (and `input` on stdin) and waits up to `timeoutMs`.
ToolResult runTool(const QString& program, const QStringList& args, const std::string& input = {},
                   int timeoutMs = 60000);

class DevstackProcess {
public:
    // Starts the devstack with the extra arguments (fault flags) and waits for its ready line. The state
    // folder is a fresh temporary one unless `stateDir` names one.
    explicit DevstackProcess(const QStringList& extraArgs = {}, const QString& stateDir = {});
    ~DevstackProcess();
    DevstackProcess(const DevstackProcess&) = delete;
    DevstackProcess& operator=(const DevstackProcess&) = delete;

    // Stops it with SIGTERM; returns its exit code.
    int stop();
    const std::string& readyLine() const { return readyLine_; }
    QString stateDir() const { return stateDir_; }
    QString profilePath() const { return state_.filePath(QStringLiteral("profile.ini")); }
    // A value of the written profile ([General] unless the key names a group: "devstack/admin_url").
    std::string profileValue(const std::string& key) const;
    // Everything the process wrote to stdout and stderr so far.
    std::string output() const;
    // The operating system's id of the running process.
    qint64 processId() const { return process_->processId(); }

private:
    QTemporaryDir state_;
    QString stateDir_;
    std::unique_ptr<QProcess> process_;
    std::string readyLine_;
};

} // namespace solvane::test
