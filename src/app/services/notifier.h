#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace solvane::app {

// Snack bars: one short message at a time at the bottom of the window; a new one replaces the current, and
// only the current one is kept (observers that want every notice listen to shown()).
class Notifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)

public:
    struct Notice {
        QString text;
        int durationMs = 0;
        QColor color;
    };

    static QColor normal() { return QColor(0x32, 0x32, 0x32); }
    static QColor success() { return QColor(0x2E, 0x7D, 0x32); }
    static QColor failure() { return QColor(0xC6, 0x28, 0x28); }

    explicit Notifier(QObject* parent = nullptr);

    void show(const QString& text, int durationMs, const QColor& color = normal());
    Q_INVOKABLE void dismiss();

    bool isVisible() const { return visible_; }
    const QString& text() const { return current_.text; }
    QColor color() const { return current_.color; }
    // The notices it holds: the one on screen, if any (a new one replaces it, so none waits behind it).
    QList<Notice> held() const;

signals:
    void changed();
    void shown(const QString& text, int durationMs, const QColor& color);

private:
    Notice current_;
    bool visible_ = false;
    QTimer hideTimer_;
};

} // namespace solvane::app
