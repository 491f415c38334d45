#pragma once

// Every notice a notifier shows while the log watches it, oldest first: the notifier itself keeps only the
// one on screen.

#include "services/notifier.h"

#include <QList>
#include <QObject>

namespace solvane::test {

class NoticeLog {
public:
    NoticeLog() = default;
    explicit NoticeLog(app::Notifier& notifier) { watch(notifier); }
    ~NoticeLog() { QObject::disconnect(connection_); }
    NoticeLog(const NoticeLog&) = delete;
    NoticeLog& operator=(const NoticeLog&) = delete;

    void watch(app::Notifier& notifier) {
        QObject::disconnect(connection_);
        connection_ = QObject::connect(&notifier, &app::Notifier::shown,
                                       [this](const QString& text, int durationMs, const QColor& color) {
                                           notices_.append({text, durationMs, color});
                                       });
    }

    const QList<app::Notifier::Notice>& all() const { return notices_; }

private:
    QList<app::Notifier::Notice> notices_;
    QMetaObject::Connection connection_;
};

} // namespace solvane::test
