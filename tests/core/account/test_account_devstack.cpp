// The account client end to end: real SPX, pinned HTTP/2 transport, devstack account service, and the
// operating system's keychain for the stored login.
#include "devstack/devstack_process.h"

#include "account/api_business_exception.h"
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "channel/proxy_http_exception.h"
#include "client_context.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/temp_environment.h"
#include "support/wait.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

// Reads the login that the devstack writes into its state directory. If the file can't be read,
// the text is empty and Json::parse throws, which fails the calling test.
Json demoAccount(const DevstackProcess& devstack) {
    QFile file(devstack.stateDir() + QStringLiteral("/demo-account.json"));
    file.open(QIODevice::ReadOnly);
    return Json::parse(file.readAll().toStdString());
}

class AccountDevstackTest : public testing::Test {
protected:
    // One devstack process serves all tests of a suite, so accounts and orders made by one test
    // are still there for the next. The derived command-line suite inherits these functions and
    // starts its own process through the same pointer, after the earlier suite has been torn down.
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }

    // Reads through a fresh store object rather than the client's own, so the result shows what
    // was really written to the keychain.
    std::optional<QString> keychain(const char* key) {
        return wait(KeychainSecureStore().read(QString::fromLatin1(key)));
    }

    static DevstackProcess* devstack_;
    QTemporaryDir dir;
};
DevstackProcess* AccountDevstackTest::devstack_ = nullptr;

// The steps build on each other: domains, registration, login, preload, then logout. Each later
// check relies on the state left by the one before.
TEST_F(AccountDevstackTest, RegisterLoginPreloadAndLogoutThroughThePinnedChannel) {
    ClientContext context(
        {Settings::fromFile(devstack_->profilePath()), dir.filePath(QStringLiteral("prefs.ini")), {}});
    ApiClient& api = context.api();

    EXPECT_TRUE(wait(api.refreshDomains()));
    // A missing preference counts as an empty list, so the check reports size 0 instead of reading
    // an absent value.
    EXPECT_EQ(context.preferences()
                  .getStringList(QStringLiteral("spx_persisted_pins"))
                  .value_or(QStringList())
                  .size(),
              3);
    EXPECT_FALSE(context.appData().configInfoMap().value(QStringLiteral("m")).toString().isEmpty());

    // Eight random hex digits keep the address new, since the devstack outlives a single test and
    // refuses an address that is already registered.
    const QString email =
        QStringLiteral("new-%1@solvane.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const Json registered = wait(api.registerAccount(email, QStringLiteral("correct horse 1"), {}));
    ASSERT_TRUE(registered.contains("auth_data"));
    // Registration alone must leave the user logged in: the returned auth_data is stored as is,
    // and checkLogin succeeds without a separate login.
    EXPECT_EQ(keychain("Authorization"), QString::fromStdString(registered["auth_data"].get<std::string>()));
    EXPECT_TRUE(wait(api.checkLogin()));

    try {
        wait(api.login(email, QStringLiteral("wrong password")));
        ADD_FAILURE() << "login with a wrong password succeeded";
    } catch (const ApiBusinessException& e) {
        // The refusal has to arrive as a business error with a code and a message for the user,
        // not as a transport failure.
        EXPECT_EQ(e.code(), 401);
        EXPECT_FALSE(e.message().isEmpty());
    }

    const Json demo = demoAccount(*devstack_);
    // Logs in as a different user while the registered one is still active. The keychain must then
    // hold the new auth value in place of the old one.
    const Json loggedIn = wait(api.login(QString::fromStdString(demo["email"].get<std::string>()),
                                         QString::fromStdString(demo["password"].get<std::string>())));
    const QString auth = QString::fromStdString(loggedIn["auth_data"].get<std::string>());
    EXPECT_EQ(keychain("Authorization"), auth);
    EXPECT_TRUE(keychain("token").has_value());
    EXPECT_TRUE(wait(api.checkLogin()));

    // Preloading needs the login above. It fills the nodes, plan, subscription and user info that
    // are checked next, and the email shows that the data belongs to the demo account.
    wait(context.appData().preloadAll());
    EXPECT_GE(context.appData().nodes().size(), 2u);
    EXPECT_FALSE(context.appData().currentPlan()->empty());
    EXPECT_TRUE((*context.appData().subscribeData())["outbounds"].is_array());
    EXPECT_EQ((*context.appData().userInfo())["email"], demo["email"]);

    wait(api.logout());
    // Logout has to clear both places: the stored login in the keychain and the account data held
    // in memory. Otherwise the next user could see the previous user's data.
    EXPECT_EQ(keychain("Authorization"), std::nullopt);
    EXPECT_EQ(context.appData().userInfo(), std::nullopt);
    EXPECT_TRUE(context.appData().nodes().empty());
    EXPECT_FALSE(wait(api.checkLogin()));
}

TEST_F(AccountDevstackTest, OrderAndCheckoutLinkThroughThePinnedChannel) {
    ClientContext context(
        {Settings::fromFile(devstack_->profilePath()), dir.filePath(QStringLiteral("prefs.ini")), {}});
    ApiClient& api = context.api();
    const Json demo = demoAccount(*devstack_);
    wait(api.login(QString::fromStdString(demo["email"].get<std::string>()),
                   QString::fromStdString(demo["password"].get<std::string>())));

    const auto tradeNo = wait(api.saveOrder(QStringLiteral("three_year_price")));
    ASSERT_TRUE(tradeNo.has_value());
    ASSERT_FALSE(tradeNo->isEmpty());
    // The checkout refers to the order just saved, so the trade number must exist first. The 2 is
    // the payment method, and it comes back as method=2 in the link's query.
    const auto link = wait(api.checkoutOrder(2, *tradeNo));
    ASSERT_TRUE(link.has_value());
    const QUrl url(*link);
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_EQ(url.path(), "/checkout");
    EXPECT_EQ(url.query(), QStringLiteral("trade_no=%1&method=2").arg(*tradeNo));

    // A refused checkout is the service's error status with its body, not an empty link.
    try {
        wait(api.checkoutOrder(99, *tradeNo));
        ADD_FAILURE() << "an unknown payment method was accepted";
    } catch (const ProxyHttpException& e) {
        EXPECT_EQ(e.status(), 422);
    }
}

// The command-line client as a user runs it.
class CliDevstackTest : public AccountDevstackTest {
protected:
    // Runs the real binary as a child process, with the devstack profile passed through the
    // environment. The variable is removed afterwards so that it doesn't leak into tests that
    // choose their own profile.
    ToolResult cli(const QStringList& args, const std::string& input = {}) {
        qputenv("SOLVANE_SETTINGS", devstack_->profilePath().toUtf8());
        auto result = runTool(QStringLiteral(SOLVANE_CLI_BINARY), args, input);
        qunsetenv("SOLVANE_SETTINGS");
        return result;
    }
};

TEST_F(CliDevstackTest, LoginStatusNodesAndRefusals) {
    const Json demo = demoAccount(*devstack_);
    const QString email = QString::fromStdString(demo["email"].get<std::string>());
    // The password goes in over standard input as one line, hence the newline, and so stays off
    // the command line.
    const std::string password = demo["password"].get<std::string>() + "\n";

    const auto wrong =
        cli({QStringLiteral("login"), email, QStringLiteral("--password-stdin")}, "not-the-password\n");
    // Exit code 2 is shared by the account refusals here: a wrong password, a command that needs a
    // login, and a rejected registration. Scripts can tell these from code 3 for an unreachable
    // service and 64 for an unknown command.
    EXPECT_EQ(wrong.exitCode, 2) << wrong.err;
    EXPECT_FALSE(wrong.err.empty());

    const auto login = cli({QStringLiteral("login"), email, QStringLiteral("--password-stdin")}, password);
    ASSERT_EQ(login.exitCode, 0) << login.err;
    EXPECT_NE(login.out.find(email.toStdString()), std::string::npos);

    // Each call is a new process, so status and nodes can only know the user through what the
    // login command stored.
    const auto status = cli({QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const Json statusJson = Json::parse(status.out);
    EXPECT_EQ(statusJson["logged_in"], true);
    EXPECT_EQ(statusJson["email"], demo["email"]);
    EXPECT_EQ(statusJson["expired"], false);
    // Logging in must not start the engine.
    EXPECT_EQ(statusJson["engine"], "stopped");

    const auto nodes = cli({QStringLiteral("nodes"), QStringLiteral("--json")});
    ASSERT_EQ(nodes.exitCode, 0) << nodes.err;
    const Json list = Json::parse(nodes.out);
    ASSERT_GE(list.size(), 2u);
    EXPECT_FALSE(list[0]["tag"].is_null());

    const auto plans = cli({QStringLiteral("plans")});
    ASSERT_EQ(plans.exitCode, 0) << plans.err;
    EXPECT_NE(plans.out.find("月卡"), std::string::npos);

    EXPECT_EQ(cli({QStringLiteral("logout")}).exitCode, 0);
    // The same command succeeded before logout, so the failure comes from the missing login alone.
    const auto after = cli({QStringLiteral("nodes")});
    EXPECT_EQ(after.exitCode, 2);
    EXPECT_EQ(cli({QStringLiteral("frobnicate")}).exitCode, 64);
    // Secrets never reach the terminal.
    for (const auto& output : {login.out, login.err, status.out, status.err})
        EXPECT_EQ(output.find(demo["password"].get<std::string>()), std::string::npos);
}

TEST_F(CliDevstackTest, ARefusedRegistrationRemembersNoCredentials) {
    const Json demo = demoAccount(*devstack_);
    // The demo address already has an account, which is what makes the service refuse the
    // registration.
    const QString taken = QString::fromStdString(demo["email"].get<std::string>());
    const auto result =
        cli({QStringLiteral("register"), taken, QStringLiteral("--password-stdin")}, "a-new-password-1\n");
    EXPECT_EQ(result.exitCode, 2) << result.err;
    // Compared with the rejected password rather than with an empty entry, because the keychain
    // outlives a test and may still hold a password from an earlier login.
    EXPECT_NE(keychain("secure_password"), std::optional<QString>(QStringLiteral("a-new-password-1")));
}

TEST_F(CliDevstackTest, UnreachableServiceIsItsOwnExitCode) {
    QTemporaryDir profileDir;
    const QString profile = profileDir.filePath(QStringLiteral("profile.ini"));
    // Works on a copy, because the other tests of the suite share the original profile.
    QFile::copy(devstack_->profilePath(), profile);
    {
        // QSettings writes pending changes at the latest when it is destroyed. The inner block
        // ends its life before the client starts, so the client reads the changed hosts.
        QSettings ini(profile, QSettings::IniFormat);
        // Both the front host and the fallback must be unreachable; with only one replaced, the
        // login could still get through by the other.
        ini.setValue(QStringLiteral("front_host"), QStringLiteral("nowhere.solvane.test"));
        ini.setValue(QStringLiteral("fallback_api_host"), QStringLiteral("nowhere-fallback.solvane.test"));
    }
    // A first launch: no pins remembered from earlier runs.
    QTemporaryDir configHome;
    ScopedEnvironment env;
    env.set("XDG_CONFIG_HOME", configHome.path());
    // Calls runTool directly, because the cli helper would point the client at the working
    // devstack profile.
    const auto result = runTool(QStringLiteral(SOLVANE_CLI_BINARY),
                                {QStringLiteral("login"), QStringLiteral("a@b.test"),
                                 QStringLiteral("--password-stdin"), QStringLiteral("--settings"), profile},
                                "pw\n");
    EXPECT_EQ(result.exitCode, 3) << result.err;
    // The first text tells the user that the service is temporarily unavailable and to try again
    // later; the second introduces the most recent route failure. Both are matched literally, so
    // rewording them in the client means changing them here.
    EXPECT_NE(result.err.find("服务暂时不可用，请稍后重试"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("最近一次线路失败："), std::string::npos) << "names why the last route failed";
}

} // namespace
