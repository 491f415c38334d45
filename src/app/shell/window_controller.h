#pragma once

#include <QObject>

#include <memory>

class QQuickWindow;

namespace solvane {
class ClientContext;
}

namespace solvane::app {

class App;
class TrayIcon;

// The desktop side of the window: remembered geometry, the tray icon, and what closing means: with a tray and
// a running tunnel the window only hides; otherwise the app quits and stops the engine.
class WindowController : public QObject {
    Q_OBJECT

public:
    // withTray: whether the desktop offers a system tray (TrayIcon::isAvailable() in the program).
    WindowController(QQuickWindow& window, App& app, ClientContext& context, bool withTray,
                     QObject* parent = nullptr);
    ~WindowController() override;

    // Null without a system tray.
    TrayIcon* tray() const { return tray_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow& window_;
    App& app_;
    ClientContext& context_;
    std::unique_ptr<TrayIcon> tray_;
};

} // namespace solvane::app
