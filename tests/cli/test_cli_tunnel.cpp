// The tunnel from the command line, as a user runs it: log in, find the edges, connect in the foreground,
// fetch the devstack's web site through the printed local proxy (through a SOCKS node and through a
// CDN-fronted node relayed by the chosen edge), list every node's latency, and stop with Ctrl-C; a search
// that finds no edge is a failure, and Ctrl-C ends a search under way at once.
#include "devstack/devstack_process.h"

#include "infra/secure_store.h"
#include "support/log_files.h"
#include "support/temp_environment.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

// Runs the built command-line program as a child process against one devstack that the whole suite
// shares, and judges it by exit code, printed text and whether traffic passes its local proxy.
// SetUp points the environment at the devstack's profile and certificate and logs in, so a test
// that needs other settings changes the environment afterwards. Commands that end by themselves go
// through cli(); a tunnel lives in a QProcess, brought up by connect() and ended by interrupt(),
// which both add what they read to stdoutText. Tests that alter the devstack's edges do so through
// its admin address and reset it, because later tests meet the same devstack.
constexpr int kPatience = 120000;

// The devstack is static and outlives the single tests, while the folder, the environment and the
// gathered output belong to the fixture object, which gtest builds anew for each test.
class CliTunnelTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }

    void SetUp() override {
        // Child processes inherit these variables, so they have to be set before login() starts
        // the first one.
        environment.set("SOLVANE_SETTINGS", devstack_->profilePath());
        environment.set("SOLVANE_ENGINE_EXTRA_CA", devstack_->stateDir() + QStringLiteral("/tls/ca.pem"));
        // The result can be dropped: login() itself records a wrong exit code as a failure,
        // without ending the test.
        login();
    }

    // Reads the account file afresh on each call. A file that cannot be opened gives empty text,
    // which Json::parse rejects with an exception, so a test never goes on with an empty account.
    static Json demo() {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        file.open(QIODevice::ReadOnly);
        return Json::parse(file.readAll().toStdString());
    }

    // Logs the demo account in.
    ToolResult login(const QStringList& options = {}) {
        const Json account = demo();
        // The password goes in on standard input, ended by a newline, and not as an argument.
        // `options` follow the fixed arguments, as `--verbose` does in the secrecy tests.
        const auto login = cli(QStringList{QStringLiteral("login"),
                                           QString::fromStdString(account["email"].get<std::string>()),
                                           QStringLiteral("--password-stdin")} +
                                   options,
                               account["password"].get<std::string>() + "\n");
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(login.exitCode, 0) << login.err;
        return login;
    }

    // From here on the commands run with the devstack's profile whose only edge addresses are `defaults` and
    // four addresses where nothing listens, and with preferences of their own (no edge remembered from
    // another test); logged in again.
    void useEdges(const QString& defaults) {
        QFile original(devstack_->profilePath());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(original.readAll()).split(QLatin1Char('\n'));
        // Only the two edge keys are rewritten; the other lines pass through unchanged, so the new
        // profile still leads to the same devstack.
        for (QString& line : lines) {
            if (line.startsWith(QStringLiteral("default_edge_ips=")))
                line = QStringLiteral("default_edge_ips=\"%1\"").arg(defaults);
            else if (line.startsWith(QStringLiteral("edge_ranges=")))
                line = QStringLiteral("edge_ranges=\"127.0.9.0/30 无人\"");
        }
        const QString path = folder.filePath(QStringLiteral("profile.ini"));
        QFile profile(path);
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write(lines.join(QLatin1Char('\n')).toUtf8());
        // Closing flushes the buffered text, so the login below, in another process, reads the
        // whole profile.
        profile.close();
        environment.set("SOLVANE_SETTINGS", path);
        environment.set("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        login();
    }

    // Blocks until the program ends, so it does not suit a `connect` that succeeds and stays in
    // the foreground. kPatience is in milliseconds: 120000 allows two minutes, a ceiling for slow
    // machines and not an expected duration.
    ToolResult cli(const QStringList& args, const std::string& input = {}) {
        return runTool(QStringLiteral(SOLVANE_CLI_BINARY), args, input, kPatience);
    }

    // curl exits with 0 for an HTTP error page too, since -f is not given, so tests that expect
    // the site also look for its text. The limit of 10 s keeps a dead relay from holding up the
    // test.
    ToolResult curlThrough(const QString& proxy) {
        return runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                QStringLiteral("10"), QStringLiteral("--socks5-hostname"),
                                                proxy, QStringLiteral("http://127.0.0.2:8080/")});
    }

    // Starts `connect` and waits for its local proxy line; returns the proxy address.
    QString connect(QProcess& process, const QString& node) {
        // The caller owns the process and must keep it alive while the tunnel is in use; this
        // function only starts it.
        process.start(QStringLiteral(SOLVANE_CLI_BINARY),
                      {QStringLiteral("connect"), QStringLiteral("--node"), node});
        QString proxy;
        const QRegularExpression line(QStringLiteral("本地代理：([0-9.]+:[0-9]+)"));
        const bool settled = QTest::qWaitFor(
            [&] {
                // Reading empties the process's buffer, so the text is gathered in stdoutText,
                // where tests later look for other lines such as the connected message.
                stdoutText += QString::fromUtf8(process.readAllStandardOutput());
                const auto match = line.match(stdoutText);
                if (match.hasMatch())
                    proxy = match.captured(1);
                // A program that has ended will print no proxy line, so the wait stops early. It
                // then counts as settled and the returned address is empty, which is why callers
                // check for an empty string.
                return !proxy.isEmpty() || process.state() == QProcess::NotRunning;
            },
            kPatience);
        EXPECT_TRUE(settled);
        return proxy;
    }

    // Interrupts `connect` as Ctrl-C does and returns its exit code.
    int interrupt(QProcess& process) {
        ::kill(pid_t(process.processId()), SIGINT);
        EXPECT_TRUE(process.waitForFinished(kPatience));
        // Picks up what was printed after the signal, such as the message that the engine has
        // stopped, which the SOCKS test looks for.
        stdoutText += QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    static bool portFree(quint16 port) {
        // Tries to listen on the loopback port: success means that nobody else holds it. The
        // server closes when the function returns, so the check does not keep the port itself.
        QTcpServer server;
        return server.listen(QHostAddress::LocalHost, port);
    }

    static DevstackProcess* devstack_;
    QTemporaryDir folder;
    // Declared after `folder` and so destroyed before it, while the paths its variables name in
    // that folder still exist.
    ScopedEnvironment environment;
    QString stdoutText;
};
DevstackProcess* CliTunnelTest::devstack_ = nullptr;

// What the service returned to prove a login, and the password, appear neither on the terminal nor in the
// log, even with diagnostics shown.
TEST_F(CliTunnelTest, ALoginsOutputAndLogHoldNeitherThePasswordNorWhatProvesTheLogin) {
    QTemporaryDir data;
    // Set after SetUp's login, so the log in this folder comes from the verbose login below alone.
    environment.set("XDG_DATA_HOME", data.path());
    const ToolResult loggedIn = login({QStringLiteral("--verbose")});
    // The stored values are read straight from the keychain, since the search below needs the
    // exact strings that the login saved.
    const auto auth = wait(KeychainSecureStore().read(QStringLiteral("Authorization")));
    const auto token = wait(KeychainSecureStore().read(QStringLiteral("token")));
    ASSERT_TRUE(auth && token) << "the login was stored";

    const QString log = readLogFiles(data.path(), QStringLiteral("solvane-cli.log*"));
    // Without this check an empty or misplaced log would pass the search for secrets and prove
    // nothing.
    ASSERT_TRUE(log.contains(QStringLiteral("[SPX]"))) << "the login wrote no log";
    const QString shown = QString::fromStdString(loggedIn.out + loggedIn.err);
    QStringList secrets = {QString::fromStdString(demo()["password"].get<std::string>()), *auth, *token};
    // The bare credential counts as a secret too: for "Bearer abcdefgh" the text "abcdefgh" is
    // searched as well, so a log line that drops the seven-character prefix is still caught.
    if (auth->startsWith(QStringLiteral("Bearer ")))
        secrets << auth->mid(7);
    for (const QString& secret : secrets) {
        // Every text contains the empty string, and a very short one could turn up by chance, so a
        // secret under 8 characters stops the test instead of giving a misleading result.
        ASSERT_GE(secret.size(), 8);
        EXPECT_FALSE(log.contains(secret)) << "in the log";
        EXPECT_FALSE(shown.contains(secret)) << "on the terminal";
    }
}

// The archive for support, written after a whole flow (a login, a tunnel up and down, a chat message): the
// logs and a summary, and none of the profile's secrets, the password, what proves the login, the chat's
// text or any private key.
TEST_F(CliTunnelTest, DiagnosticsAfterAWholeFlowHoldTheLogsAndNoSecret) {
    QTemporaryDir data;
    environment.set("XDG_DATA_HOME", data.path());
    login({QStringLiteral("--verbose")});
    QProcess tunnel;
    ASSERT_FALSE(connect(tunnel, QStringLiteral("香港 01")).isEmpty()) << stdoutText.toStdString();
    // The tunnel has to be down before the export, because the summary is expected to report the
    // Disconnected state.
    EXPECT_EQ(interrupt(tunnel), 0);
    const QString chatText = QStringLiteral("诊断导出前的一条消息 7f3a");
    const auto sent = cli({QStringLiteral("chat"), QStringLiteral("--send"), chatText});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;

    const QString archive = folder.filePath(QStringLiteral("support.zip"));
    const auto written = cli({QStringLiteral("diagnostics"), QStringLiteral("--out"), archive});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.out.find(archive.toStdString()), std::string::npos) << written.out;
    const auto listing = runTool(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    for (const char* entry : {"summary.txt", "logs/solvane-cli.log"})
        EXPECT_NE(listing.out.find(entry), std::string::npos) << listing.out;

    const QString summary = QString::fromStdString(
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("summary.txt")}).out);
    // The host shows that ordinary settings are printed in clear; the two [hidden] lines show that
    // secret keys are listed with their values masked, and not just left out.
    for (const QString& line :
         {QStringLiteral("state: Disconnected"), QStringLiteral("front_host: api.solvane.test"),
          QStringLiteral("signing_key: [hidden]"), QStringLiteral("chat_inbox_token: [hidden]")})
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n" << summary.toStdString();

    // With no entry named, `unzip -p` writes the contents of all files one after another. The
    // search needs this unpacked text, since compressed data would not show a secret as it is.
    const QString everything =
        QString::fromStdString(runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}).out);
    ASSERT_TRUE(everything.contains(QStringLiteral("[SPX]"))) << "the logs are in the archive";
    const auto auth = wait(KeychainSecureStore().read(QStringLiteral("Authorization")));
    const auto token = wait(KeychainSecureStore().read(QStringLiteral("token")));
    ASSERT_TRUE(auth && token);
    // "PRIVATE KEY" is no value from this run but the words in the header line of a PEM private
    // key, so it catches any such key.
    QStringList secrets = {QString::fromStdString(demo()["password"].get<std::string>()), *auth, *token,
                           chatText, QStringLiteral("PRIVATE KEY")};
    if (auth->startsWith(QStringLiteral("Bearer ")))
        secrets << auth->mid(7);
    for (const char* key : {"signing_key", "aes_key_seed", "chat_inbox_token"})
        secrets << QString::fromStdString(devstack_->profileValue(key));
    for (const QString& secret : secrets) {
        ASSERT_GE(secret.size(), 8);
        // Prints just the first three characters, enough to tell which secret it was without
        // spilling it into the test output.
        EXPECT_FALSE(everything.contains(secret)) << secret.left(3).toStdString() << "… is in the archive";
    }
}

TEST_F(CliTunnelTest, DiagnosticsSayWhyAnArchiveCannotBeWritten) {
    const auto failed = cli({QStringLiteral("diagnostics"), QStringLiteral("--out"),
                             folder.filePath(QStringLiteral("no/such/folder/support.zip"))});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("诊断信息导出失败"), std::string::npos) << failed.err;
    // This test puts nothing in `folder` itself, so any file there, hidden ones included, would be
    // a remnant of the failed export.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing left behind";
}

// A system secure store that is missing, locked or silent never stops a login: it works for this run, the
// user is told once that it will not be remembered, and the password reaches no file. Each case runs on a
// session bus of its own, without service activation, so the keyring runs only where the case starts it.
TEST_F(CliTunnelTest, ALoginWithoutAWorkingKeyringLastsTheRunAndLeavesNoSecretInAFile) {
    const QString busConfig = folder.filePath(QStringLiteral("bus.conf"));
    {
        // The enclosing block closes the file, so the configuration is on disk before a bus reads
        // it.
        QFile config(busConfig);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // No service folder is listed, so the bus cannot start a keyring on request; the open
        // policy lets a daemon started by the script take its name and be called.
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow own="*"/></policy></busconfig>
)");
    }
    struct Case {
        const char* name;
        const char* keyring; // shell lines that start (or do not start) the keyring
    };
    // "locked" runs a keyring that nobody unlocks. "silent" freezes it with SIGSTOP, so it keeps
    // its place on the bus but answers no call. The one-second sleep gives the daemon time to
    // register before it is frozen or the login begins.
    const Case cases[] = {
        {"missing", ""},
        {"locked", "gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &\n"
                   "keyring=$!; sleep 1\n"},
        {"silent", "gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &\n"
                   "keyring=$!; sleep 1; kill -STOP $keyring\n"},
    };
    const Json account = demo();
    const std::string password = account["password"].get<std::string>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
        // The XDG rules demand a runtime folder that its owner alone can access.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ScopedEnvironment own;
        // Home, data, config and runtime all lie under `home`, so the search at the end of the
        // case covers each place these variables point to, and no case sees files of another.
        own.set("HOME", home.path());
        own.set("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
        own.set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
        own.set("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")));
        // `sh -c` hands the arguments after the script to it from $0 on, so $0 is the program and
        // $1 the email. The login's status is saved before the clean-up commands can overwrite it.
        // SIGCONT comes before kill because a stopped process acts on the termination signal only
        // once it continues; in the "missing" case `keyring` is unset and the clean-up is skipped.
        const QString script =
            QString::fromLatin1(c.keyring) +
            QStringLiteral("\"$0\" login \"$1\" --password-stdin; status=$?\n"
                           "[ -n \"${keyring:-}\" ] && kill -CONT $keyring && kill $keyring\n"
                           "exit $status\n");
        const auto login =
            runTool(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--"), QStringLiteral("sh"),
                     QStringLiteral("-c"), script, QStringLiteral(SOLVANE_CLI_BINARY),
                     QString::fromStdString(account["email"].get<std::string>())},
                    password + "\n", kPatience);
        EXPECT_EQ(login.exitCode, 0) << login.out << login.err;
        EXPECT_NE(login.out.find("已登录"), std::string::npos) << login.out;
        // The login counts as a success on standard output, while the notice that it will not be
        // remembered goes to standard error.
        EXPECT_NE(login.err.find("系统钥匙串不可用，本次登录不会被记住"), std::string::npos) << login.err;
        const QString files = readLogFiles(home.path(), QStringLiteral("*"));
        EXPECT_FALSE(files.contains(QString::fromStdString(password))) << "the password is in a file";
    }
}

TEST_F(CliTunnelTest, ConnectThroughASocksNodeAndStopWithCtrlC) {
    QProcess process;
    const QString proxy = connect(process, QStringLiteral("香港 01"));
    ASSERT_FALSE(proxy.isEmpty()) << stdoutText.toStdString() << process.readAllStandardError().toStdString();
    EXPECT_TRUE(stdoutText.contains(QStringLiteral("已连接：香港 01")));

    const auto page = curlThrough(proxy);
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_NE(page.out.find("Solvane VPN"), std::string::npos);

    // While the first tunnel is up, a second `connect` must end by itself with an error; if it
    // started a tunnel, the wait would run out.
    QProcess second;
    second.start(QStringLiteral(SOLVANE_CLI_BINARY), {QStringLiteral("connect")});
    ASSERT_TRUE(second.waitForFinished(kPatience));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("已有隧道在运行")));

    EXPECT_EQ(interrupt(process), 0);
    EXPECT_TRUE(stdoutText.contains(QStringLiteral("已断开，引擎已停止")));
    EXPECT_TRUE(portFree(quint16(proxy.section(QLatin1Char(':'), 1).toUInt())))
        << "the local proxy port is free";
    EXPECT_NE(curlThrough(proxy).exitCode, 0);
}

TEST_F(CliTunnelTest, ACdnFrontedNodeGoesThroughTheChosenEdge) {
    // The search runs before the tunnel, so the test knows the edge chosen for port 8443, the one
    // it makes refuse further down.
    const auto optimized = cli({QStringLiteral("optimize"), QStringLiteral("--json")});
    ASSERT_EQ(optimized.exitCode, 0) << optimized.err;
    const Json ports = Json::parse(optimized.out)["ports"];
    ASSERT_EQ(ports.size(), 3u) << optimized.out;
    std::string edge8443;
    for (const Json& port : ports) {
        // A port without a usable edge has a null address, which would leave nothing to relay
        // through.
        ASSERT_TRUE(port["ip"].is_string()) << port.dump();
        if (port["port"] == 8443)
            edge8443 = port["ip"].get<std::string>();
    }
    ASSERT_FALSE(edge8443.empty());

    QProcess process;
    const QString proxy = connect(process, QStringLiteral("美国 CDN 01"));
    ASSERT_FALSE(proxy.isEmpty()) << stdoutText.toStdString() << process.readAllStandardError().toStdString();
    const auto page = curlThrough(proxy);
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_NE(page.out.find("Solvane VPN"), std::string::npos);

    // With the chosen edge refusing, the same node no longer reaches the site: the edge was the relay.
    const QString admin = QString::fromStdString(devstack_->profileValue("devstack/admin_url"));
    const auto refuse =
        runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                                         admin + QStringLiteral("/edges/") +
                                             QString::fromStdString(edge8443) + QStringLiteral("?refuse=1")});
    ASSERT_EQ(refuse.exitCode, 0) << refuse.err;
    EXPECT_NE(curlThrough(proxy).exitCode, 0);
    // The reset lets the edge accept connections again for the tests that follow on the same
    // devstack.
    runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                                     admin + QStringLiteral("/reset")});
    EXPECT_EQ(interrupt(process), 0);
}

TEST_F(CliTunnelTest, LatencyListsEveryNodeFastestFirstAndLeavesNothingRunning) {
    const auto result = cli({QStringLiteral("latency"), QStringLiteral("--json")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Json table = Json::parse(result.out);
    ASSERT_EQ(table.size(), 5u) << result.out;
    // Once a row without a delay has appeared, no measured row may follow: 12, 30, null passes,
    // while 12, null, 30 fails. Starting `previous` at 0 also rejects a negative delay.
    bool failuresStarted = false;
    int previous = 0;
    for (const Json& row : table) {
        if (row["delay_ms"].is_null()) {
            failuresStarted = true;
            continue;
        }
        EXPECT_FALSE(failuresStarted) << "failures come last";
        EXPECT_GE(row["delay_ms"].get<int>(), previous);
        previous = row["delay_ms"].get<int>();
    }
    // Measuring must leave no engine behind: the port is checked directly, and `status` is asked
    // as a separate process.
    EXPECT_TRUE(portFree(7890));
    const auto status = cli({QStringLiteral("status"), QStringLiteral("--json")});
    EXPECT_EQ(Json::parse(status.out)["engine"], "stopped");
}

TEST_F(CliTunnelTest, VersionAndUnknownNode) {
    const auto version = cli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("1.0.2"), std::string::npos) << version.out;
    const auto unknown =
        cli({QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("火星 99")});
    // A node name that does not exist has an exit code of its own, apart from the 1 of a failed
    // search or export.
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_NE(unknown.err.find("未找到节点：火星 99"), std::string::npos) << unknown.err;
}

TEST_F(CliTunnelTest, AnOptimisationThatFindsNoEdgeFailsAndSaysSo) {
    useEdges(QStringLiteral("127.0.9.1"));
    const auto optimized = cli({QStringLiteral("optimize"), QStringLiteral("--json")});
    EXPECT_EQ(optimized.exitCode, 1) << optimized.err;
    EXPECT_NE(QString::fromStdString(optimized.err).indexOf(QStringLiteral("入口获取失败")), -1)
        << optimized.err;
    // A failed search still prints its JSON, with an entry for each of the three ports and a null
    // address, so scripts can parse it either way.
    const Json ports = Json::parse(optimized.out)["ports"];
    ASSERT_EQ(ports.size(), 3u) << optimized.out;
    for (const Json& port : ports)
        EXPECT_TRUE(port["ip"].is_null()) << port.dump();
}

TEST_F(CliTunnelTest, CtrlCDuringADrippingDownloadEndsTheSearchAtOnce) {
    // The only edge of the search answers one byte every 4 s.
    const QString admin = QString::fromStdString(devstack_->profileValue("devstack/admin_url"));
    // With -f curl fails on an HTTP error, so an edge setting that the devstack rejects stops the
    // test here and not later as a puzzling timing failure.
    const auto drip =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("POST"),
                 admin + QStringLiteral("/edges/127.0.1.10?drip_ms=4000&handshake_ms=0")});
    ASSERT_EQ(drip.exitCode, 0) << drip.err;
    // Leaves the slow edge as the one address that answers, so no faster edge can finish the
    // search before the signal.
    useEdges(QStringLiteral("127.0.1.10"));

    QProcess process;
    process.start(QStringLiteral(SOLVANE_CLI_BINARY),
                  {QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("香港 01")});
    QString progress;
    // The connect or handshake stage of the first port is done: the download of the trace page is under way.
    const bool downloading = QTest::qWaitFor(
        [&] {
            // The stages are reported on standard error; the text is gathered because each read
            // empties the buffer.
            progress += QString::fromUtf8(process.readAllStandardError());
            return progress.contains(QStringLiteral("TLS握手测试: 1/1")) ||
                   progress.contains(QStringLiteral("HTTP连接验证: 1/1")) ||
                   process.state() == QProcess::NotRunning;
        },
        kPatience);
    // Recorded before the signal, to tell a search that was interrupted from one that had already
    // ended by itself.
    const bool searching = process.state() == QProcess::Running;
    QElapsedTimer clock;
    clock.start();
    // For a process that is not running processId() is 0, and kill with 0 would signal this test's
    // own process group.
    if (searching)
        ::kill(pid_t(process.processId()), SIGINT);
    const bool ended = process.waitForFinished(kPatience);
    const qint64 elapsed = clock.elapsed();
    // Comes before the assertions, since a failed ASSERT leaves the test at once and the edge
    // would stay slow for the others.
    runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                                     admin + QStringLiteral("/reset")});

    ASSERT_TRUE(downloading && searching) << progress.toStdString();
    ASSERT_TRUE(ended);
    // The limit is half the 4 s gap between two bytes, so a program that notices the signal only
    // when the next byte arrives would as a rule be too late.
    EXPECT_LT(elapsed, 2000) << "Ctrl-C ends the search within 2 s";
    // A normal exit shows that the program handled SIGINT and was not killed by it. 130 is the
    // shell convention of 128 plus the signal number, 2 for SIGINT, and differs from the 0 of a
    // tunnel that was up and then stopped.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << "interrupted before the tunnel was up";
    EXPECT_TRUE(portFree(7890)) << "no engine was started";
}

TEST_F(CliTunnelTest, AnEngineThatDiesIsRestoredAndOneThatCannotBeRestoredEndsTheCommand) {
    // Every service of this run stops by itself three seconds after it started; starts fail while the file
    // `refuse` exists.
    const QString refuse = folder.filePath(QStringLiteral("refuse-starts"));
    // Both variables must be set before connect(), because the child takes its environment when it
    // starts. The refuse file does not exist yet, so the first start and the first recovery
    // succeed.
    environment.set("SOLVANE_ENGINE_DIE_AFTER_MS", QStringLiteral("3000"));
    environment.set("SOLVANE_ENGINE_FAIL_START_FILE", refuse);
    QProcess process;
    const QString proxy = connect(process, QStringLiteral("香港 01"));
    ASSERT_FALSE(proxy.isEmpty()) << stdoutText.toStdString() << process.readAllStandardError().toStdString();
    QString errText;
    // Gathers standard error across calls, so a message read together with an earlier one is still
    // found by a later search.
    const auto errContains = [&](const QString& fragment) {
        errText += QString::fromUtf8(process.readAllStandardError());
        return errText.contains(fragment);
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return errContains(QStringLiteral("连接中断，正在重连...")); }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errContains(QStringLiteral("连接已恢复")); }, kPatience))
        << errText.toStdString();
    // The same proxy address is used as before, so recovery must bring the local proxy back on its
    // old port. The restored service also lives just three seconds, so the fetch follows at once.
    EXPECT_EQ(curlThrough(proxy).exitCode, 0) << "traffic flows again after the restart";

    // The next time it dies, the core refuses to start again: recovery gives up and the command ends.
    QFile(refuse).open(QIODevice::WriteOnly);
    // No signal is sent here: the command has to end by itself once recovery has failed.
    ASSERT_TRUE(process.waitForFinished(kPatience));
    errText += QString::fromUtf8(process.readAllStandardError());
    // Exit code 4 sets a lost tunnel apart from a Ctrl-C stop, which gives 0, and from an
    // interrupted search, which gives 130.
    EXPECT_EQ(process.exitCode(), 4) << errText.toStdString();
    EXPECT_TRUE(errText.contains(QStringLiteral("连接已断开，自动重连失败："))) << errText.toStdString();
    EXPECT_TRUE(portFree(quint16(proxy.section(QLatin1Char(':'), 1).toUInt())));
}

TEST_F(CliTunnelTest, StatusNamesTheStateOfATunnelRunByAnotherProcess) {
    // The first query shows that no earlier tunnel has left a state behind, so the Connected below
    // can be put down to the tunnel started here.
    const auto before = cli({QStringLiteral("status"), QStringLiteral("--json")});
    EXPECT_EQ(Json::parse(before.out)["state"], "Disconnected") << before.out;
    QProcess process;
    ASSERT_FALSE(connect(process, QStringLiteral("香港 01")).isEmpty());
    // `status` runs as a process of its own beside the tunnel, so it has to learn the state from
    // outside its own memory.
    const auto during = cli({QStringLiteral("status"), QStringLiteral("--json")});
    EXPECT_EQ(Json::parse(during.out)["state"], "Connected") << during.out;
    EXPECT_EQ(interrupt(process), 0);
}

} // namespace
