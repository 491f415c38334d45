/*
 * Builds the running UI in a fixed order and takes it down in the reverse one. The context comes
 * first, then the language, the App, the QML engine with its context properties, and at last the
 * window with its optional tray side. The App already holds its first page when Main.qml loads,
 * and it learns of the window only after that window has been shown, minimised or left hidden.
 * When the QML yields no window, construction stops early and window() stays null, which the
 * caller has to check.
 */
#include "app_runtime.h"

#include "infra/log.h"
#include "infra/translations.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/choose_location_page_state.h"
#include "pages/home_page_state.h"
#include "pages/location_list_model.h"
#include "pages/login_page_state.h"
#include "pages/register_page_state.h"
#include "shell/tray_icon.h"
#include "shell/window_controller.h"
#include "utils/rule_files_manager.h"
#include "widgets/icon_provider.h"

#include <QFontDatabase>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtQml>

// The compiled screens' loader sits in this static library and nothing else refers to it; calling it here
// keeps it (and with it the compiled screens) in every program that starts the window. At global scope, like
// the loader's function.
static void keepCompiledScreens() {
    Q_INIT_RESOURCE(qmlcache_solvane_app);
}

namespace solvane::app {
namespace {

// Makes the C++ types known to QML by name, so that it can use them as property types and read
// their enums but not create them. The static flag keeps a second runtime in the same process from
// registering them again.
void registerTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* uri = "Solvane";
    const QString reason = QStringLiteral("created by the app");
    qmlRegisterUncreatableType<App>(uri, 1, 0, "App", reason);
    qmlRegisterUncreatableType<Navigator>(uri, 1, 0, "Navigator", reason);
    qmlRegisterUncreatableType<Notifier>(uri, 1, 0, "Notifier", reason);
    qmlRegisterUncreatableType<DialogService>(uri, 1, 0, "DialogService", reason);
    qmlRegisterUncreatableType<LinkOpener>(uri, 1, 0, "LinkOpener", reason);
    qmlRegisterUncreatableType<Clipboard>(uri, 1, 0, "Clipboard", reason);
    qmlRegisterUncreatableType<LanguageChoice>(uri, 1, 0, "LanguageChoice", reason);
    qmlRegisterUncreatableType<SplashPageState>(uri, 1, 0, "SplashPageState", reason);
    qmlRegisterUncreatableType<LoginPageState>(uri, 1, 0, "LoginPageState", reason);
    qmlRegisterUncreatableType<RootShellState>(uri, 1, 0, "RootShellState", reason);
    qmlRegisterUncreatableType<HomePageState>(uri, 1, 0, "HomePageState", reason);
    qmlRegisterUncreatableType<ChooseLocationPageState>(uri, 1, 0, "ChooseLocationPageState", reason);
    qmlRegisterUncreatableType<LocationListModel>(uri, 1, 0, "LocationListModel", reason);
    qmlRegisterUncreatableType<CFOptimizationDialogState>(uri, 1, 0, "CFOptimizationDialogState", reason);
    qmlRegisterUncreatableType<FocusNavigation>(uri, 1, 0, "FocusNavigation", reason);
    qmlRegisterUncreatableType<RegisterPageState>(uri, 1, 0, "RegisterPageState", reason);
    qmlRegisterUncreatableType<DocSheetState>(uri, 1, 0, "DocSheetState", reason);
    qmlRegisterUncreatableType<PremiumDialogState>(uri, 1, 0, "PremiumDialogState", reason);
    qmlRegisterUncreatableType<AccountPageState>(uri, 1, 0, "AccountPageState", reason);
    qmlRegisterUncreatableType<SettingsPageState>(uri, 1, 0, "SettingsPageState", reason);
    qmlRegisterUncreatableType<GlobalSitesPageState>(uri, 1, 0, "GlobalSitesPageState", reason);
    qmlRegisterUncreatableType<CustomChatPageState>(uri, 1, 0, "CustomChatPageState", reason);
    qmlRegisterUncreatableType<ChatMessageList>(uri, 1, 0, "ChatMessageList", reason);
}

} // namespace

QCoro::Task<> AppRuntime::ensureRuleFiles() {
    // Exceptions end here, so a caller that awaits this always goes on, with or without the files.
    try {
        co_await RuleFilesManager::ensureRuleFiles();
    } catch (const std::exception& e) {
        log(QStringLiteral("Main"),
            QStringLiteral("Failed to initialize rule files: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The options are taken by value and moved out in parts: context and app are handed on, while
// desktopWindow, systemTray and startMinimized stay readable to the end.
AppRuntime::AppRuntime(Options options)
    : context_(std::make_unique<ClientContext>(std::move(options.context))) {
    keepCompiledScreens();
    registerTypes();
    // Done before the App and the QML exist, so the first texts are already made in the chosen
    // language. It needs the context, whose preferences hold the choice.
    Translations::instance().use(LanguagePreference(context_->preferences()).effective());
    languageChoice_ = std::make_unique<LanguageChoice>(context_->preferences());
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/Orbitron-Bold.ttf"));
    app_ = std::make_unique<App>(*context_, std::move(options.app));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // The engine takes ownership of the provider, so nothing here deletes it.
    engine_->addImageProvider(QStringLiteral("icon"), new IconProvider);
    // The context properties must be in place before load(), because the bindings of Main.qml are
    // evaluated while it loads. The engine does not own these objects; they have to outlive it.
    engine_->rootContext()->setContextProperty(QStringLiteral("app"), app_.get());
    engine_->rootContext()->setContextProperty(QStringLiteral("focusNavigation"), &focusNavigation_);
    engine_->rootContext()->setContextProperty(QStringLiteral("languageChoice"), languageChoice_.get());
    engine_->load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    // Has the QML bindings evaluated again after a later change of language; texts made in C++
    // need their own signal for that.
    QObject::connect(&Translations::instance(), &Translations::changed, engine_.get(),
                     &QQmlEngine::retranslate);
    // A failed load leaves the list of root objects empty, and a root that is not a QQuickWindow
    // casts to null. The window belongs to the engine; window_ only points to it.
    if (!engine_->rootObjects().isEmpty())
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (!window_)
        return;
    // Stays false without the desktop side. With startMinimized set, a window without a tray is
    // then minimised, whereas one with a tray is not shown at all.
    bool withTray = false;
    if (options.desktopWindow) {
        // A value given in the options wins over what the desktop reports, so the tray case can be
        // set from outside.
        withTray = options.systemTray.value_or(TrayIcon::isAvailable());
        windowController_ = std::make_unique<WindowController>(*window_, *context_, withTray);
        QObject::connect(windowController_.get(), &WindowController::quitRequested, app_.get(), &App::quit);
    }
    // Shown (or not) before the app learns of the window: the pages' first-frame work waits for a frame only
    // from a window that draws one.
    if (!options.startMinimized)
        window_->show();
    else if (!withTray)
        window_->showMinimized();
    // From here the work queued by the first page can run: after the next frame for a window in
    // view, or through the event loop for a hidden or minimised one.
    app_->attachWindow(window_);
}

AppRuntime::~AppRuntime() {
    // The controller refers to the window, which the engine owns, and the QML reads the App, so
    // each goes before what it uses. The language choice and the context follow as members.
    windowController_.reset();
    engine_.reset();
    app_.reset();
}

} // namespace solvane::app
