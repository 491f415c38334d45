// The interface language on the command line: --lang is found in the raw arguments before they are parsed,
// the parser takes it as an option of its own, and a language the client does not speak is refused.
#include "cli_language.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using solvane::UiLanguage;
using solvane::cli::cliLanguageOption;

namespace {

// What one run of the command leaves behind. exitCode stays -1 when the program did not start, ran
// out of time or crashed, so a comparison with 0 or 64 fails in those cases too.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// `systemLanguage`, when given, is the interface language of the system the command runs on.
CliRun runCli(const QStringList& args, const QString& systemLanguage = {}) {
    QProcess process;
    if (!systemLanguage.isEmpty()) {
        // The child gets a copy of this process's environment with only LANGUAGE replaced; without
        // a systemLanguage it inherits the environment unchanged.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANGUAGE"), systemLanguage);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(SOLVANE_CLI_BINARY), args);
    CliRun run;
    if (!process.waitForStarted(30000))
        return run;
    // The child reads end of file on its standard input, so a command that asks for input cannot
    // sit waiting until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // exitCode() means something only after a normal exit; a crash is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The language cliLanguageOption reads from `arguments` (the program name comes first).
std::optional<UiLanguage> languageOf(std::vector<std::string> arguments) {
    // The name goes in before any pointer is taken: inserting moves the strings, which would leave
    // pointers collected earlier dangling.
    arguments.insert(arguments.begin(), "solvane-cli");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // As in main, argv ends with a null that argc does not count: {"--lang", "en", "status"} gives
    // an argc of 4 and five pointers.
    argv.push_back(nullptr);
    return cliLanguageOption(int(arguments.size()), argv.data());
}

} // namespace

TEST(CliLanguageOption, ReadsTheSeparateAndTheJoinedForm) {
    EXPECT_EQ(languageOf({"--lang", "en", "status"}), UiLanguage::English);
    EXPECT_EQ(languageOf({"status", "--lang=zh"}), UiLanguage::Chinese);
    EXPECT_EQ(languageOf({"--lang=zh_CN", "nodes"}), UiLanguage::Chinese);
    EXPECT_EQ(languageOf({"--lang", "zh", "--lang", "en"}), UiLanguage::English) << "the last one counts";
}

TEST(CliLanguageOption, NothingWithoutAnOptionOrWithAnUnknownLanguage) {
    EXPECT_EQ(languageOf({"status"}), std::nullopt);
    // The option is the last argument, so the place of its value holds argv's closing null.
    EXPECT_EQ(languageOf({"--lang"}), std::nullopt);
    EXPECT_EQ(languageOf({"--lang", "xx"}), std::nullopt);
    EXPECT_EQ(languageOf({"--lang="}), std::nullopt);
    // A longer option that merely begins with "--lang" must not match.
    EXPECT_EQ(languageOf({"--language=en"}), std::nullopt);
}

TEST(CliLanguageOption, ValuesOfOtherOptionsAndArgumentsAfterTheEndOfOptionsAreNotOptions) {
    // --send takes the next argument as its value, so "--lang" is the message here and "en"
    // belongs to no language option.
    EXPECT_EQ(languageOf({"chat", "--send", "--lang", "en"}), std::nullopt);
    EXPECT_EQ(languageOf({"connect", "--node", "--lang=en"}), std::nullopt);
    EXPECT_EQ(languageOf({"login", "--", "--lang", "en"}), std::nullopt);
    // The counterpart: --node uses up only "Tokyo", and the --lang after it counts again.
    EXPECT_EQ(languageOf({"--node", "Tokyo", "--lang", "en", "connect"}), UiLanguage::English);
}

TEST(CliLanguage, AnUnknownLanguageIsRefusedAsAUsageErrorInTheSystemsLanguage) {
    const struct {
        const char* system;
        const char* refusal;
    } languages[] = {
        {"en_GB", "solvane-cli: --lang takes zh or en, not \"xx\""},
        {"zh_CN", "solvane-cli：--lang 只接受 zh 或 en，而不是“xx”"},
    };
    // Four runs, each system language with both forms of the option. "xx" names no usable
    // language, so the refusal has to follow LANGUAGE.
    for (const auto& language : languages)
        for (const QStringList& args : {QStringList{QStringLiteral("--lang"), QStringLiteral("xx")},
                                        QStringList{QStringLiteral("--lang=xx"), QStringLiteral("status")}}) {
            const CliRun run = runCli(args, QString::fromUtf8(language.system));
            EXPECT_EQ(run.exitCode, 64) << args.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(language.refusal))) << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        }
}

TEST(CliLanguage, TheHelpAndTheOutputReadInTheLanguageAsked) {
    const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        const bool inChinese = language == QStringLiteral("zh");
        // No system language is passed: both rounds run in the same environment, so only --lang
        // can make their output differ.
        const CliRun version = runCli({QStringLiteral("--lang"), language, QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        const CliRun help = runCli({QStringLiteral("--lang=") + language, QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("--lang <LANG>"))) << help.out.toStdString();
        // Checked both ways: the Chinese help needs at least one Chinese character, the English
        // help may not have a single one.
        EXPECT_EQ(help.out.contains(chinese), inChinese) << help.out.toStdString();
        // A command line it cannot run is refused in the language asked.
        const CliRun refused = runCli({QStringLiteral("--lang"), language, QStringLiteral("no-such-command")});
        EXPECT_EQ(refused.exitCode, 64);
        // Without this an empty error output would pass the next check in the English round.
        EXPECT_FALSE(refused.err.isEmpty());
        EXPECT_EQ(refused.err.contains(chinese), inChinese) << refused.err.toStdString();
    }
}
