/*
 * Keeps one page state object in step with the navigator's location and runs the support chat on
 * top of it. A location change reaches showLocation, which drops the old page, builds the next one
 * with the shared services and announces it through pageChanged. The constructor does this once
 * itself, before a window exists, so the first page's start-up work waits in a list until
 * attachWindow hands it to afterNextFrame. Chat and quit run as coroutines whose tasks are dropped
 * by their callers or handed on.
 */
#include "app.h"

#include "chat_kit/chat_box_database.h"
#include "client_context.h"
#include "infra/coro.h"
#include "infra/log.h"
#include "pages/choose_location_page_state.h"
#include "pages/login_page_state.h"
#include "pages/register_page_state.h"
#include "services/desktop_preferences.h"

#include <QPointer>
#include <QQuickWindow>
#include <utility>

namespace solvane::app {
namespace {

// How long a quit waits for the engine to stop before the process ends all the same.
constexpr std::chrono::milliseconds kQuitEngineLimit{3000};
constexpr int kKeychainNoticeMs = 6000;

} // namespace

App::App(ClientContext& context, Options options, QObject* parent)
    : QObject(parent), context_(context), options_(std::move(options)), links_(options_.links),
      connectOnLaunch_(context.appData(), context.connection(),
                       DesktopPreferences(context.preferences()).connectOnLaunch()) {
    if (options_.chat.databasePath.isEmpty())
        options_.chat.databasePath = chat::ChatBoxDatabase::defaultPath();
    SupportChatEntry::setPageOpener(
        [this](ChatUserRecord user, QString baseUrl, QString inboxToken, QString title) {
            return openChat(std::move(user), std::move(baseUrl), std::move(inboxToken), std::move(title));
        });
    connect(&navigator_, &Navigator::locationChanged, this, &App::showLocation);
    // Said once: the system's secure store is locked, refuses or is missing, so a login lasts this run only.
    context_.setOnSecretsNotRemembered([notifier = QPointer<Notifier>(&notifier_)] {
        if (notifier)
            notifier->show(tr("系统钥匙串不可用，本次登录不会被记住"), kKeychainNoticeMs);
    });
    // The navigator's signal reports changes only, so the first page is made by hand. This comes
    // last because it uses the services and the connections set up above.
    showLocation();
}

App::~App() {
    // The opener captures this, so it is taken back before the object goes.
    SupportChatEntry::setPageOpener({});
    // Both pages hold references to the services, which are members here. Left to the QObject
    // parent they would be deleted after those members, so they are deleted first.
    delete chatPage_;
    delete page_;
}

// The arguments are taken by value because the coroutine goes on using its frame after the caller
// has returned.
QCoro::Task<> App::openChat(ChatUserRecord user, QString baseUrl, QString inboxToken, QString title) {
    if (chatPage_)
        co_return;
    QPointer<App> self(this);
    auto* chat = new CustomChatPageState(context_, services(), std::move(baseUrl), std::move(inboxToken),
                                         std::move(user), std::move(title), options_.chat, this);
    Completion<void> closed;
    connect(chat, &CustomChatPageState::closed, this, [closed]() mutable { closed.setValue(); });
    // Deletion counts as closing too; otherwise the coroutine would stay suspended when the chat
    // goes away without its closed signal, as in the destructor.
    connect(chat, &QObject::destroyed, [closed]() mutable { closed.setValue(); });
    chatPage_ = chat;
    emit chatPageChanged();
    co_await closed;
    // After the wait the app may be gone, or chatPage_ may be null because the chat was deleted;
    // then there is nothing left to clean up.
    if (!self || chatPage_ != chat)
        co_return;
    chatPage_ = nullptr;
    emit chatPageChanged();
    // Deferred, since this code may be running inside the chat's own signal.
    chat->deleteLater();
}

void App::afterNextFrame(QObject* target, std::function<void()> work) {
    // The work usually captures its target as a raw pointer, so it is skipped when the target was
    // deleted in the meantime, for example by a quick change of page.
    QPointer<QObject> guard(target);
    auto run = [guard, work = std::move(work)] {
        if (guard)
            work();
    };
    if (!window_) {
        waitingForWindow_.push_back(std::move(run));
        return;
    }
    const QWindow::Visibility visibility = window_->visibility();
    // Such a window swaps no frames, so waiting for frameSwapped could hold the work back
    // indefinitely. It is posted to the event loop instead and runs after the caller has returned.
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) {
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
        return;
    }
    // Queued: several frames may be swapped before the first call runs, so the work runs once by its flag.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto done = std::make_shared<bool>(false);
    *connection = connect(
        window_.data(), &QQuickWindow::frameSwapped, this,
        [connection, done, run] {
            QObject::disconnect(*connection);
            if (std::exchange(*done, true))
                return;
            run();
        },
        Qt::QueuedConnection);
    // Asks for a frame, as an idle scene would not draw one and the signal would not come.
    window_->update();
}

void App::attachWindow(QQuickWindow* window) {
    window_ = window;
    // The list is emptied before the loop, so work that has to wait again cannot disturb the
    // iteration. The app is the outer target here; the stored closure still checks its original
    // one.
    for (auto& work : std::exchange(waitingForWindow_, {}))
        afterNextFrame(this, std::move(work));
}

void App::showLocation() {
    // Deferred because the navigation may have been started by a method of this very page.
    if (page_)
        page_->deleteLater();
    const QString& location = navigator_.location();
    QObject* next = nullptr;
    QString kind;
    if (location == Navigator::splash()) {
        kind = QStringLiteral("SplashPage");
        auto* splash = new SplashPageState(
            context_, services(),
            {std::chrono::milliseconds(2000), options_.interfaceNames, [this] { quit(); }}, this);
        // Held back until the splash has been drawn, so that bootstrap does not delay its first
        // picture.
        afterNextFrame(splash, [splash] { splash->bootstrap(); });
        connect(splash, &SplashPageState::otherVpnFound, &connectOnLaunch_, &ConnectOnLaunch::cancel);
        connect(splash, &SplashPageState::otherVpnFound, this, &App::revealWindow);
        next = splash;
    } else if (location == Navigator::home()) {
        kind = QStringLiteral("RootShell");
        auto* shell = new RootShellState(context_, services(), options_.shellTiming, this);
        connect(shell, &RootShellState::locationPageChanged, this, [this, shell] {
            if (ChooseLocationPageState* chooser = shell->locationPage())
                afterNextFrame(chooser, [chooser] { chooser->firstFrame(); });
        });
        afterNextFrame(shell, [shell] { shell->firstFrame(); });
        connect(shell, &RootShellState::optimizationDialogChanged, &heapTrim_, &HeapTrim::schedule);
        next = shell;
        // Reaching home reports the login as checked; the login and register branches cancel the
        // connect on launch instead.
        connectOnLaunch_.loginChecked();
    } else if (location == Navigator::login()) {
        connectOnLaunch_.cancel();
        revealWindow();
        kind = QStringLiteral("LoginPage");
        auto* login = new LoginPageState(
            context_, services(), navigator_.arguments().value(QStringLiteral("username")).toString(), this);
        login->start();
        next = login;
    } else {
        // Takes the remaining locations: whatever is not splash, home or login ends up here.
        kind = QStringLiteral("RegisterPage");
        connectOnLaunch_.cancel();
        next = new RegisterPageState(context_, services(), this);
    }
    // Page and kind share one signal, so both are set before it is sent and a reader never sees
    // the new page with the old kind.
    page_ = next;
    pageKind_ = kind;
    emit pageChanged();
    heapTrim_.schedule();
}

void App::revealWindow() {
    // Does nothing before a window is attached, and leaves a window that is already in view where
    // it is, without raising it or taking the focus.
    if (!window_ || (window_->isVisible() && window_->visibility() != QWindow::Minimized))
        return;
    window_->showNormal();
    window_->raise();
    window_->requestActivate();
}

void App::quit() {
    if (quitting_)
        return;
    quitting_ = true;
    // The task can be dropped: a QCoro coroutine starts at once and runs on without its task
    // object.
    runQuit();
}

QCoro::Task<> App::runQuit() {
    log(QStringLiteral("Main"), QStringLiteral("quitting"));
    co_await context_.shutdown(kQuitEngineLimit);
    if (options_.onQuit)
        options_.onQuit();
}

} // namespace solvane::app
