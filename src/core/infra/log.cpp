#include "infra/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>
#include <vector>

namespace solvane {

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace {

// Lines for the debug output and the file wait in `pending` and go out together: once per turn of the main
// event loop (a posted call), when many have gathered, when a sink changes, and when the application object
// goes away. A burst of requests then costs one write for hundreds of lines instead of one each, and the
// file stays open instead of being opened and measured for every line. Captures get their lines at once.
constexpr qsizetype kMaxPendingChars = 32 * 1024;

struct Sinks {
    std::mutex mutex;
    LogFileOptions file;
    bool debugOutput = true;
    std::vector<LogCapture::State*> captures;
    QStringList pending;
    qsizetype pendingChars = 0;
    bool flushQueued = false;
    QPointer<QCoreApplication> flushAtExitFor;
    QFile openFile;
    qint64 fileSize = 0;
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

bool openLogFile(Sinks& s) {
    if (s.openFile.isOpen())
        return true;
    s.openFile.setFileName(s.file.path);
    // Created for the user alone: the log names accounts and addresses.
    if (!s.openFile.open(QIODevice::Append | QIODevice::Text,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    s.openFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    s.fileSize = s.openFile.size();
    return true;
}

void appendToFile(Sinks& s, const QString& line) {
    if (!openLogFile(s))
        return;
    if (s.fileSize >= s.file.maxBytes) {
        s.openFile.close();
        rotate(s.file);
        if (!openLogFile(s))
            return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    if (s.openFile.write(bytes) == bytes.size())
        s.fileSize += bytes.size();
}

// Writes the waiting lines to the debug output and the file; the caller holds the mutex.
void writePending(Sinks& s) {
    if (s.pending.isEmpty())
        return;
    const QStringList lines = std::exchange(s.pending, {});
    s.pendingChars = 0;
    if (s.debugOutput)
        qDebug().noquote() << lines.join(QLatin1Char('\n'));
    if (!s.file.path.isEmpty()) {
        for (const QString& line : lines)
            appendToFile(s, line);
        s.openFile.flush();
    }
}

void flushPending() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.flushQueued = false;
    writePending(s);
}

// Arranges for the waiting lines to go out on the next turn of the main event loop (and at the latest when
// the application object is destroyed); without an application object they go out now.
void queueFlush(Sinks& s) {
    if (s.flushQueued)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        writePending(s);
        return;
    }
    if (s.flushAtExitFor != app) {
        qAddPostRoutine(&flushPending);
        s.flushAtExitFor = app;
    }
    s.flushQueued = true;
    QMetaObject::invokeMethod(app, &flushPending, Qt::QueuedConnection);
}

// A line's text is cut at 4 KiB (in UTF-8), so no peer's answer can flood the log.
constexpr qsizetype kMaxTextBytes = 4096;

QString boundedText(const QString& text) {
    if (text.size() * 3 <= kMaxTextBytes)
        return text;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char16_t unit = text.at(end).unicode();
        const bool pair = QChar::isHighSurrogate(unit) && end + 1 < text.size();
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > kMaxTextBytes)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    if (end == text.size())
        return text;
    return text.left(end) + QStringLiteral(" … [cut, %1 more characters]").arg(text.size() - end);
}

} // namespace

void log(const QString& tag, const QString& rawText) {
    const QString text = boundedText(rawText);
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    const bool toSinks = s.debugOutput || !s.file.path.isEmpty();
    if (!toSinks && s.captures.empty())
        return;
    QString line;
    line.reserve(tag.size() + text.size() + 3);
    line += QLatin1Char('[');
    line += tag;
    line += QLatin1String("] ");
    line += text;
    for (auto* capture : s.captures) {
        std::lock_guard captureLock(capture->mutex);
        capture->lines.append(line);
    }
    if (!toSinks)
        return;
    s.pendingChars += line.size();
    s.pending.append(std::move(line));
    if (s.pendingChars >= kMaxPendingChars)
        writePending(s);
    else
        queueFlush(s);
}

void configureLogFile(const LogFileOptions& options) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    writePending(s);
    s.openFile.close();
    s.file = options;
    if (!options.path.isEmpty()) {
        // Readable by the user alone, like the files in it.
        const QString folder = QFileInfo(options.path).absolutePath();
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void flushLog() {
    flushPending();
}

QString logFolder() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.file.path.isEmpty() ? QString() : QFileInfo(s.file.path).absolutePath();
}

void setDebugOutput(bool enabled) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    writePending(s);
    s.debugOutput = enabled;
}

bool debugOutputEnabled() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.debugOutput;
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
