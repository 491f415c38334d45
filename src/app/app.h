#pragma once

#include "pages/connect_on_launch.h"
#include "pages/custom_chat_page_state.h"
#include "pages/root_shell_state.h"
#include "pages/splash_page_state.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "shell/heap_trim.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QQuickWindow;

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The root of the UI: the title, the app-level services and the page state of the current location (a new
// one for every navigation). QML reads it as `app`.
class App : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(solvane::app::Navigator* navigator READ navigator CONSTANT)
    Q_PROPERTY(solvane::app::Notifier* notifier READ notifier CONSTANT)
    Q_PROPERTY(solvane::app::DialogService* dialogs READ dialogs CONSTANT)
    Q_PROPERTY(solvane::app::LinkOpener* links READ links CONSTANT)
    Q_PROPERTY(solvane::app::Clipboard* clipboard READ clipboard CONSTANT)
    Q_PROPERTY(QObject* page READ page NOTIFY pageChanged)
    // The QML file that shows the page: "SplashPage", "LoginPage", "RegisterPage" or "RootShell".
    Q_PROPERTY(QString pageKind READ pageKind NOTIFY pageChanged)
    // The support chat shown over every location, or null.
    Q_PROPERTY(solvane::app::CustomChatPageState* chatPage READ chatPage NOTIFY chatPageChanged)

public:
    struct Options {
        LinkOpener::Mode links = LinkOpener::Mode::System;
        VpnGuard::InterfaceNames interfaceNames = VpnGuard::systemInterfaceNames;
        RootShellTiming shellTiming;
        // Runs once the engine has been stopped on the way out (ends the event loop in the program).
        std::function<void()> onQuit;
        // The support chat page's kit database (empty: the application's data folder) and time limits.
        CustomChatPageState::Options chat;
    };

    App(ClientContext& context, Options options, QObject* parent = nullptr);
    ~App() override;

    QString title() const { return QStringLiteral("VPN"); }
    Navigator* navigator() { return &navigator_; }
    Notifier* notifier() { return &notifier_; }
    DialogService* dialogs() { return &dialogs_; }
    LinkOpener* links() { return &links_; }
    Clipboard* clipboard() { return &clipboard_; }
    QObject* page() const { return page_; }
    const QString& pageKind() const { return pageKind_; }
    CustomChatPageState* chatPage() const { return chatPage_; }
    AppServices services() { return {navigator_, notifier_, dialogs_, links_, clipboard_}; }

    // The window showing this app: first-frame work of the pages runs after its next frame, or at once while
    // the window is hidden or minimised (it draws no frames then).
    void attachWindow(QQuickWindow* window);
    // Stops the engine, then calls onQuit; later calls join the first.
    Q_INVOKABLE void quit();

signals:
    void pageChanged();
    void chatPageChanged();

private:
    void showLocation();
    // Brings a window started in the tray into view: the user has to answer something.
    void revealWindow();
    void afterNextFrame(QObject* target, std::function<void()> work);
    QCoro::Task<> runQuit();
    // Shows the support chat until it is closed (one at a time: a second request while it is open does
    // nothing).
    QCoro::Task<> openChat(ChatUserRecord user, QString baseUrl, QString inboxToken, QString title);

    ClientContext& context_;
    Options options_;
    Navigator navigator_;
    Notifier notifier_;
    DialogService dialogs_;
    LinkOpener links_;
    Clipboard clipboard_;
    QPointer<QObject> page_;
    QString pageKind_;
    QPointer<CustomChatPageState> chatPage_;
    QPointer<QQuickWindow> window_;
    ConnectOnLaunch connectOnLaunch_;
    // First-frame work asked for before the window was attached.
    std::vector<std::function<void()>> waitingForWindow_;
    bool quitting_ = false;
    // After a change of screen, and after the home shell's optimisation, once the window has settled.
    HeapTrim heapTrim_{std::chrono::seconds(1)};
};

} // namespace solvane::app
