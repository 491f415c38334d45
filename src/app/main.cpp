// solvane: the Solvane VPN client's window.
#include "app_runtime.h"
#include "services/launch_at_login.h"

#include "config/app_version.h"
#include "config/settings.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/translations.h"
#include "transport/openssl_exit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QQuickStyle>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

using namespace solvane;

namespace {

// The rule files come first; the composition root and the window follow, whatever became of them.
QCoro::Task<> startUp(std::unique_ptr<app::AppRuntime>* runtime, Settings settings, bool minimized) {
    // Suspends here while the event loop runs on, so the window appears only after this step has
    // finished.
    co_await app::AppRuntime::ensureRuleFiles();
    app::AppRuntime::Options options;
    options.context.settings = std::move(settings);
    // Runs at the end of App::quit, once the engine shutdown has been awaited, and makes exec()
    // return 0.
    options.app.onQuit = [] { QCoreApplication::exit(0); };
    options.startMinimized = minimized;
    *runtime = std::make_unique<app::AppRuntime>(std::move(options));
    // The runtime exists even when Main.qml gave no window. Without this check the program would
    // run on with nothing to see.
    if (!(*runtime)->window()) {
        log(QStringLiteral("Main"), QStringLiteral("the window could not be loaded"));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    QApplication application(argc, argv);
    // Organisation and application name are part of the paths QStandardPaths returns, so they are
    // set before the log folder is looked up below.
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    QCoreApplication::setApplicationVersion(currentAppVersion());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("SolvaneVPN"));
    // The window may be hidden while the program lives on in the tray, so closing it must not end
    // the event loop; App::quit does that through onQuit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    {
        // The help is already in the user's language; the window confirms the choice once its stores are
        // open.
        PreferenceStore preferences;
        Translations::instance().use(LanguagePreference(preferences).effective());
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("AppCommandLine", "Solvane VPN."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings"),
        QCoreApplication::translate("AppCommandLine", "Profile INI file (default: $SOLVANE_SETTINGS)."),
        QStringLiteral("FILE"));
    parser.addOption(settingsOption);
    // QCommandLineOption takes names without leading dashes, so the first two characters of the
    // flag are cut off.
    const QCommandLineOption minimizedOption(
        app::LaunchAtLogin::minimizedFlag().mid(2),
        QCoreApplication::translate("AppCommandLine", "Start in the tray (as at login)."));
    parser.addOption(minimizedOption);
    // Handles --help, --version and unknown options by ending the process itself, so nothing below
    // runs in those cases.
    parser.process(application);

    configureLogFile({QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                          .filePath(QStringLiteral("logs/solvane.log"))});
    Settings settings;
    try {
        settings = Settings::load(parser.value(settingsOption));
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "solvane: %s\n", e.what());
        // Returns before the event loop and the runtime exist, so there is nothing to shut down.
        return 64;
    }

    std::unique_ptr<app::AppRuntime> runtime;
    const bool minimized = parser.isSet(minimizedOption);
    // Queued so that startUp begins inside exec(): QCoreApplication::exit() has no effect before
    // the loop runs. The captured references stay valid because main is still in exec() then.
    QMetaObject::invokeMethod(
        &application, [&runtime, &settings, minimized] { startUp(&runtime, std::move(settings), minimized); },
        Qt::QueuedConnection);
    const int code = QApplication::exec();
    // The window, the engine and the stores go while the QApplication still exists.
    runtime.reset();
    return code;
}
