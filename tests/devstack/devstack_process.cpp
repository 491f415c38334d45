#include "devstack/devstack_process.h"

#include <QDeadlineTimer>
#include <QSettings>

#include <csignal>
#include <stdexcept>

namespace solvane::test {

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
    stateDir_ = stateDir.isEmpty() ? state_.filePath(QStringLiteral("state")) : stateDir;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(
        QStringLiteral(SOLVANE_DEVSTACK_BINARY),
        QStringList{QStringLiteral("--state"), stateDir_, QStringLiteral("--profile"), profilePath()} +
            extraArgs);
    if (!process_->waitForStarted(30000))
        throw std::runtime_error("devstack did not start");
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        output_ += process_->readAll().toStdString();
        const auto pos = output_.find("solvane-devstack ready");
        if (pos != std::string::npos && output_.find('\n', pos) != std::string::npos) {
            readyLine_ = output_.substr(pos, output_.find('\n', pos) - pos);
            return;
        }
        if (process_->state() == QProcess::NotRunning)
            throw std::runtime_error("devstack exited before ready: " + output_);
        process_->waitForReadyRead(200);
    }
    throw std::runtime_error("devstack not ready in time: " + output_);
}

DevstackProcess::~DevstackProcess() {
    stop();
}

int DevstackProcess::stop() {
    if (process_->state() == QProcess::NotRunning)
        return process_->exitCode();
    ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
    if (!process_->waitForFinished(30000)) {
        process_->kill();
        process_->waitForFinished(5000);
        return -1;
    }
    output_ += process_->readAll().toStdString();
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

std::string DevstackProcess::output() {
    output_ += process_->readAll().toStdString();
    return output_;
}

std::string DevstackProcess::profileValue(const std::string& key) const {
    const QSettings ini(profilePath(), QSettings::IniFormat);
    return ini.value(QString::fromStdString(key)).toString().toStdString();
}

} // namespace solvane::test
