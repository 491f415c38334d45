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
    WindowController(QQuickWindow& window, App& app, ClientContext& context, QObject* parent = nullptr);
    ~WindowController() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow& window_;
    App& app_;
    ClientContext& context_;
    std::unique_ptr<TrayIcon> tray_;
};

} // namespace solvane::app
