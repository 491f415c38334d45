#pragma once

#include "app.h"
#include "client_context.h"
#include "services/language_choice.h"
#include "widgets/focus_navigation.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>

#include <memory>
#include <optional>

class QQuickWindow;

namespace solvane::app {

class WindowController;

// Everything the window needs, in start-up order: the composition root, the App with its services, the QML
// engine showing Main.qml and the desktop side of the window. The program and the end-to-end tests start the
// UI through it.
class AppRuntime {
public:
    struct Options {
        ClientContext::Options context;
        App::Options app;
        bool desktopWindow = true; // remembered geometry and tray icon
        // Whether the desktop offers a system tray; unset: ask the desktop.
        std::optional<bool> systemTray;
        // Started at login: the window stays in the tray (minimised where there is no tray) until asked for.
        bool startMinimized = false;
    };

    // Copies the rule files into the engine's folder; a failure is logged and start-up goes on.
    static QCoro::Task<> ensureRuleFiles();

    explicit AppRuntime(Options options);
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    ClientContext& context() { return *context_; }
    App& app() { return *app_; }
    QQmlApplicationEngine& engine() { return *engine_; }
    // Null when Main.qml failed to load.
    QQuickWindow* window() const { return window_; }
    // Null without the desktop side (Options::desktopWindow false).
    WindowController* windowController() const { return windowController_.get(); }

private:
    std::unique_ptr<ClientContext> context_;
    std::unique_ptr<App> app_;
    FocusNavigation focusNavigation_;
    std::unique_ptr<LanguageChoice> languageChoice_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<WindowController> windowController_;
};

} // namespace solvane::app
