/*
 * Sends a message over one of two routes, chosen first at build time and then per message. Without
 * QT_DBUS_LIB show() goes straight to the tray's balloon. With it, show() makes an asynchronous
 * Notify call and falls back to the balloon when the session bus is not connected or the reply is
 * an error.
 */
#include "shell/desktop_notifier.h"

#include "infra/log.h"

#include <QSystemTrayIcon>

#ifdef QT_DBUS_LIB
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#endif

namespace solvane::app {

#ifdef QT_DBUS_LIB
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kServerDefaultTimeout = -1;

} // namespace
#endif

DesktopNotifier::DesktopNotifier(QSystemTrayIcon& tray, QObject* parent) : QObject(parent), tray_(tray) {}

#ifndef QT_DBUS_LIB
void DesktopNotifier::show(const QString& title, const QString& text) {
    tray_.showMessage(title, text);
}
#else
void DesktopNotifier::show(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        tray_.showMessage(title, text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // D-Bus takes the argument types from the C++ types, so 0U (replaces no earlier notification)
    // has to stay unsigned.
    call << QStringLiteral("SolvaneVPN") << 0U << QString() << title << text << QStringList() << QVariantMap()
         << kServerDefaultTimeout;
    // As a child of this object the watcher goes with it, so no reply can reach a destroyed
    // notifier.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, text](QDBusPendingCallWatcher* done) {
                // The watcher is still emitting finished here, so its deletion waits for the event
                // loop.
                done->deleteLater();
                if (!done->isError())
                    return;
                log(QStringLiteral("Tray"),
                    QStringLiteral("no notification service (%1), showing the tray's balloon")
                        .arg(done->error().name()));
                tray_.showMessage(title, text);
            });
}
#endif

} // namespace solvane::app
