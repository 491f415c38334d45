// solvane-cli: the Solvane VPN client in a terminal: account, edge optimisation, connection and latency.
#include "cli_app.h"
#include "cli_language.h"

#include "client_context.h"
#include "config/app_version.h"
#include "config/settings.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/translations.h"
#include "transport/openssl_exit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

using namespace solvane;

namespace {

// Only pointers to the context and app are passed, so both must outlive this coroutine. They do:
// main keeps them in its own frame and stays inside exec() until exit() is called below. The
// command line is taken by value instead, so the coroutine frame owns it across every suspension.
QCoro::Task<> runAndQuit(ClientContext* context, cli::CliApp* app, cli::CommandLine commandLine) {
    // The code is held back rather than returned at once, because the event loop must keep running
    // until shutdown has been awaited.
    const int code = co_await app->run(std::move(commandLine));
    // Whatever the command left running stops while the core library and the event loop still work.
    co_await context->shutdown();
    // Makes exec() in main return this code, which becomes the exit status of the process.
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<UiLanguage> language = cli::cliLanguageOption(argc, argv);
    solvane::skipOpenSslCleanupAtExit();
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    QCoreApplication::setApplicationVersion(currentAppVersion());

    // Lines logged before --verbose is read go to the log file alone.
    setDebugOutput(false);
    configureLogFile({QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                          .filePath(QStringLiteral("logs/solvane-cli.log"))});
    // The catalogue is in place before any text is made, the help included: the language of --lang, else the
    // one chosen in the window (the same preference file as the client's), else the system's.
    if (language) {
        Translations::instance().use(*language);
    } else {
        PreferenceStore preferences;
        Translations::instance().use(LanguagePreference(preferences).effective());
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CliMain",
        "Solvane VPN account commands.\n\n"
        "Commands:\n"
        "  login EMAIL       log in (password from a prompt, or --password-stdin)\n"
        "  register EMAIL    create an account (optional --invite CODE)\n"
        "  logout            forget the login on this computer\n"
        "  status            account, plan expiry, login validity, engine status\n"
        "  nodes             the location list\n"
        "  notice            the current announcement\n"
        "  plans             the plan periods and prices\n"
        "  optimize          find the best CDN edge address for each port of the subscription\n"
        "  connect           connect (optional --node NAME, else the smart choice) and stay in\n"
        "                    the foreground until Ctrl-C or SIGTERM, then disconnect\n"
        "  latency           connect briefly and list every node's delay, fastest first\n"
        "  chat              talk to support (the account, or --guest); each line typed is sent,\n"
        "                    --send TEXT sends one message and exits once it is delivered\n"
        "                    (exit code 3 when that takes longer than --timeout SECONDS, 30 by default)\n"
        "  diagnostics       write the logs and a summary without secrets to a zip archive for\n"
        "                    support (--out FILE, else solvane-diagnostics-DATE-TIME.zip here)\n\n"
        "Exit codes: 0 success, 1 other failure, 2 refused by the service or not logged in,\n"
        "3 service unreachable, 4 the engine failed to start or could not be restored, 64 usage,\n"
        "130 interrupted before the tunnel was up."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings"),
        QCoreApplication::translate("CliMain", "Profile INI file (default: $SOLVANE_SETTINGS)."),
        QStringLiteral("FILE"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QCoreApplication::translate("CliMain", "Machine-readable output."));
    const QCommandLineOption stdinOption(
        QStringLiteral("password-stdin"),
        QCoreApplication::translate("CliMain", "Read the password from the first line of standard input."));
    const QCommandLineOption inviteOption(QStringLiteral("invite"),
                                          QCoreApplication::translate("CliMain", "Invite code for register."),
                                          QStringLiteral("CODE"));
    const QCommandLineOption nodeOption(
        QStringLiteral("node"), QCoreApplication::translate("CliMain", "Node name or tag for connect."),
        QStringLiteral("NAME"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QCoreApplication::translate("CliMain", "Show diagnostic lines."));
    const QCommandLineOption guestOption(QStringLiteral("guest"),
                                         QCoreApplication::translate("CliMain", "Chat as a guest."));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QCoreApplication::translate("CliMain", "Send one chat message and exit once delivered."),
        QStringLiteral("TEXT"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QCoreApplication::translate("CliMain", "How long chat --send waits for delivery (default 30)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption outOption(
        QStringLiteral("out"), QCoreApplication::translate("CliMain", "Archive file for diagnostics."),
        QStringLiteral("FILE"));
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QCoreApplication::translate(
            "CliMain",
            "Interface language, zh or en (default: the one chosen in the window, else the system's)."),
        QStringLiteral("LANG"));
    parser.addOptions({settingsOption, jsonOption, stdinOption, inviteOption, nodeOption, verboseOption,
                       guestOption, sendOption, timeoutOption, outOption, langOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QCoreApplication::translate("CliMain", "The command to run."));
    parser.process(application);

    setDebugOutput(parser.isSet(verboseOption));
    if (parser.isSet(langOption) && !parseLanguage(parser.value(langOption))) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate("CliMain",
                                                            "solvane-cli: --lang takes zh or en, not \"%1\"")
                                    .arg(parser.value(langOption))));
        return cli::Usage;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return cli::Usage;
    }

    Settings settings;
    try {
        settings = Settings::load(parser.value(settingsOption));
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "solvane-cli: %s\n", e.what());
        return cli::Usage;
    }

    ClientContext context({settings, {}, {}});
    context.setOnSecretsNotRemembered([] {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("CliMain", "提示：系统钥匙串不可用，本次登录不会被记住")));
    });
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::CliApp app(context, out, err);
    cli::CommandLine commandLine{positional.front(),
                                 positional.mid(1),
                                 parser.isSet(jsonOption),
                                 parser.isSet(stdinOption),
                                 parser.value(inviteOption),
                                 parser.value(nodeOption),
                                 parser.isSet(guestOption),
                                 parser.isSet(sendOption) ? std::optional(parser.value(sendOption))
                                                          : std::nullopt};
    commandLine.outFile = parser.value(outOption);
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        const int seconds = parser.value(timeoutOption).toInt(&ok);
        if (!ok || seconds <= 0 || seconds > 86400) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QCoreApplication::translate(
                             "CliMain", "solvane-cli: --timeout takes a number of seconds from 1 to 86400")));
            return cli::Usage;
        }
        commandLine.sendLimit = std::chrono::seconds(seconds);
    }
    // Started from the event loop, so that a command finishing at once still ends the loop.
    QMetaObject::invokeMethod(
        &application, [&context, &app, &commandLine] { runAndQuit(&context, &app, std::move(commandLine)); },
        Qt::QueuedConnection);
    return QCoreApplication::exec();
}
