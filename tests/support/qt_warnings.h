#pragma once

// Qt's own warnings during a test suite: a trap that collects them, and a wait for the network threads Qt
// ends on its own after a QNetworkAccessManager is gone (one still closing its connections at exit warns from
// Qt's teardown).

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

namespace solvane::test {

// Collects, while it lives, the warnings Qt itself gives: those of its logging categories ("qt.…") and those
// naming a Qt class ("QNetworkReplyImplPrivate::error: …").
class QtWarningTrap {
public:
    QtWarningTrap() {
        instance_ = this;
        previous_ = qInstallMessageHandler(&QtWarningTrap::handle);
    }
    ~QtWarningTrap() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    QtWarningTrap(const QtWarningTrap&) = delete;
    QtWarningTrap& operator=(const QtWarningTrap&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (instance_ && type != QtDebugMsg && type != QtInfoMsg) {
            const QString category = QString::fromUtf8(context.category ? context.category : "");
            static const QRegularExpression qtClass(QStringLiteral("^Q[A-Za-z]+::"));
            if (category.startsWith(QStringLiteral("qt.")) || qtClass.match(text).hasMatch()) {
                QMutexLocker lock(&instance_->mutex_);
                instance_->lines_.append(text);
            }
        }
        if (instance_ && instance_->previous_)
            instance_->previous_(type, context, text);
    }

    static inline QtWarningTrap* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

// Whether every network thread of a QNetworkAccessManager has ended (Linux: by the threads' names).
inline bool networkThreadsEnded() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM"))
            return false;
    }
    return true;
}

} // namespace solvane::test
