/*
 * Runs outside programs for tests: runTool for a single command with a time limit, DevstackProcess
 * for a server that lives as long as its object. The constructor starts the devstack and returns
 * only when its ready line has appeared in the output file; otherwise it throws. Tests then read
 * settings from the profile, and the destructor stops the process.
 */
#include "devstack/devstack_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>

#include <csignal>
#include <stdexcept>

namespace solvane::test {

// The time limit applies to the start and to the run separately. Failing either leaves a message
// in err, and a crash gives exit code -1.
ToolResult runTool(const QString& program, const QStringList& args, const std::string& input, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(timeoutMs)) {
        result.err = "cannot start " + program.toStdString();
        return result;
    }
    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the input gives the program its end of file, without which one that reads standard
    // input, like curl with @-, would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = "timed out: " + program.toStdString();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

DevstackProcess::DevstackProcess(const QStringList& extraArgs, const QString& stateDir)
    : process_(std::make_unique<QProcess>()) {
    if (!state_.isValid())
        throw std::runtime_error("no temporary folder");
    // A folder given by the caller is not tied to this object's lifetime, so its state can be used
    // by a later devstack. The output file stays in the temporary folder either way.
    stateDir_ = stateDir.isEmpty() ? state_.filePath(QStringLiteral("state")) : stateDir;
    // Output goes to a file, so a chatty devstack never blocks on a full pipe while a test is busy.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(state_.filePath(QStringLiteral("output.txt")));
    process_->start(
        QStringLiteral(SOLVANE_DEVSTACK_BINARY),
        QStringList{QStringLiteral("--state"), stateDir_, QStringLiteral("--profile"), profilePath()} +
            extraArgs);
    if (!process_->waitForStarted(30000))
        throw std::runtime_error("devstack did not start");
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const std::string text = output();
        const auto pos = text.find("solvane-devstack ready");
        // The file may be read while the line is half written, so the line counts only once its
        // newline is there.
        if (pos != std::string::npos && text.find('\n', pos) != std::string::npos) {
            readyLine_ = text.substr(pos, text.find('\n', pos) - pos);
            return;
        }
        // Serves as the pause of 100 ms between reads and also notices an early exit, instead of
        // waiting out the full minute.
        if (process_->waitForFinished(100))
            throw std::runtime_error("devstack exited before ready: " + output());
    }
    throw std::runtime_error("devstack not ready in time: " + output());
}

DevstackProcess::~DevstackProcess() {
    stop();
}

int DevstackProcess::stop() {
    // Makes a second call harmless, such as the destructor's after a test has called stop itself.
    if (process_->state() == QProcess::NotRunning)
        return process_->exitCode();
    ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
    if (!process_->waitForFinished(30000)) {
        process_->kill();
        process_->waitForFinished(5000);
        return -1;
    }
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

std::string DevstackProcess::output() const {
    QFile file(state_.filePath(QStringLiteral("output.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string DevstackProcess::profileValue(const std::string& key) const {
    // In the INI file "devstack/admin_url" is the key admin_url in the section [devstack]. A key
    // that is absent gives an empty string, not an error.
    const QSettings ini(profilePath(), QSettings::IniFormat);
    return ini.value(QString::fromStdString(key)).toString().toStdString();
}

} // namespace solvane::test
