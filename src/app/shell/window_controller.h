#pragma once

#include <QObject>

#include <memory>

class QQuickWindow;

namespace solvane {
class ClientContext;
}

namespace solvane::app {

class TrayIcon;
class TunnelNotices;

// The desktop side of the window: remembered geometry, the tray icon with its messages about the tunnel, and
// what closing means: with a tray and
// a running tunnel the window only hides; otherwise it asks the app to quit (which stops the engine).
class WindowController : public QObject {
    Q_OBJECT

public:
    // withTray: whether the desktop offers a system tray (TrayIcon::isAvailable() in the program).
    WindowController(QQuickWindow& window, ClientContext& context, bool withTray, QObject* parent = nullptr);
    ~WindowController() override;

    // Null without a system tray.
    TrayIcon* tray() const { return tray_.get(); }

signals:
    // Closing the window, or the tray's "退出", means quitting.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow& window_;
    ClientContext& context_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<TunnelNotices> tunnelNotices_;
};

} // namespace solvane::app
