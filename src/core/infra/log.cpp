#include "infra/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <vector>

namespace solvane {

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace {

struct Sinks {
    std::mutex mutex;
    LogFileOptions file;
    bool debugOutput = true;
    std::vector<LogCapture::State*> captures;
};

Sinks& sinks() {
    static Sinks instance;
    return instance;
}

void rotate(const LogFileOptions& options) {
    for (int i = options.keepFiles - 1; i >= 1; --i) {
        const QString from = i == 1 ? options.path : options.path + QLatin1Char('.') + QString::number(i - 1);
        const QString to = options.path + QLatin1Char('.') + QString::number(i);
        QFile::remove(to);
        QFile::rename(from, to);
    }
    if (options.keepFiles <= 1)
        QFile::remove(options.path);
}

void appendToFile(const LogFileOptions& options, const QString& line) {
    if (options.path.isEmpty())
        return;
    if (QFileInfo(options.path).size() >= options.maxBytes)
        rotate(options);
    QFile file(options.path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

} // namespace

void log(const QString& tag, const QString& text) {
    const QString line = QLatin1Char('[') + tag + QStringLiteral("] ") + text;
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (s.debugOutput)
        qDebug().noquote() << line;
    appendToFile(s.file, line);
    for (auto* capture : s.captures) {
        std::lock_guard captureLock(capture->mutex);
        capture->lines.append(line);
    }
}

void configureLogFile(const LogFileOptions& options) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.file = options;
    if (!options.path.isEmpty())
        QDir().mkpath(QFileInfo(options.path).absolutePath());
}

void setDebugOutput(bool enabled) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.debugOutput = enabled;
}

LogCapture::LogCapture() : state_(new State) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(state_);
}

LogCapture::~LogCapture() {
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        std::erase(s.captures, state_);
    }
    delete state_;
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

QStringList LogCapture::linesOf(const QString& tag) const {
    const QString prefix = QLatin1Char('[') + tag + QStringLiteral("] ");
    QStringList result;
    for (const auto& line : lines())
        if (line.startsWith(prefix))
            result.append(line.mid(prefix.size()));
    return result;
}

bool LogCapture::contains(const QString& fragment) const {
    for (const auto& line : lines())
        if (line.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

} // namespace solvane
