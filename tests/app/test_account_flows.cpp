// The account screens' page states as a user drives them, against the devstack over the pinned channel and
// with the operating system's keychain: login, register (with an invite, and answered without a session),
// logout, paying for a plan through the checkout page, the promotion figures and the global sites.
#include "devstack/devstack_process.h"

#include "account/api_client.h"
#include "account/secure_creds_store.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "connection/connection_controller.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "notice_log.h"
#include "pages/account_page_state.h"
#include "pages/login_page_state.h"
#include "pages/premium_dialog_state.h"
#include "pages/register_page_state.h"
#include "pages/settings_page_state.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "support/wait.h"
#include "utils/peer_text.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::app;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

// The services a page state is built with, one fresh set for each test. Members are initialised in
// the order of declaration, so notifier has to stay above notices, which is constructed from it.
struct Services {
    Navigator navigator;
    Notifier notifier;
    test::NoticeLog notices{notifier};
    DialogService dialogs;
    // In this mode the tests read the links a page opened back through opened().
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    AppServices all() { return {navigator, notifier, dialogs, links, clipboard}; }
};

// Tests the condition before the deadline, so it is checked at least once and a result that
// arrives during the last pause still counts. Returns false when the time has run out.
template <class Condition> bool waitUntil(Condition condition, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait() keeps the event loop running. A plain sleep would hold up the network replies
        // and coroutines the condition waits for.
        QTest::qWait(20);
    }
    return true;
}

// Runs page states against one devstack process shared by the suite, while the client context, the
// preferences folder and the services are new for each test. The service's accounts and the
// keychain outlive a test, which is why TearDown() resets the devstack and logs out.
class AccountFlowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }
    void SetUp() override {
        // The last option stays empty here, so the context uses the system's keychain. The tests
        // without a network pass an in-memory store in that place.
        context_ = std::make_unique<ClientContext>(ClientContext::Options{
            Settings::fromFile(devstack_->profilePath()), dir_.filePath(QStringLiteral("prefs.ini")), {}});
        services_.navigator.go(Navigator::login());
    }
    void TearDown() override {
        // The reset is posted before the logout, so that the logout is not sent while settings a
        // test made through admin() are still in force. The logout needs the context, which is
        // therefore destroyed after it.
        admin("/reset");
        wait(context_->api().logout());
        context_.reset();
        InstanceRegistry::global().clear();
    }

    // Posts to the devstack's admin address and returns the HTTP status as text. The body goes to
    // /dev/null and -w prints the code, so the output is just "200" on success, which is what the
    // callers compare with.
    static std::string admin(const std::string& pathAndQuery) {
        return runTool(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                        QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"),
                        QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)})
            .out;
    }
    static Json demo() {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        file.open(QIODevice::ReadOnly);
        return Json::parse(file.readAll().toStdString());
    }
    static QString demoEmail() { return QString::fromStdString(demo()["email"].get<std::string>()); }
    static QString demoPassword() { return QString::fromStdString(demo()["password"].get<std::string>()); }
    static QString freshEmail() {
        return QStringLiteral("new-%1@solvane.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    }

    // Logs in through the page state rather than the API, so the keychain and the app data are
    // filled as they are for a user. The tests below rely on that when they dereference userInfo()
    // and invite(). ASSERT_EQ needs a function that returns void.
    void loginAsDemo() {
        LoginPageState login(*context_, services_.all(), QString());
        login.setUsername(demoEmail());
        login.setPassword(demoPassword());
        wait(login.onLogin());
        ASSERT_EQ(services_.navigator.location(), Navigator::home());
    }
    // Reads the store directly, past the page states. A key that isn't there gives nullopt, which
    // the logout test uses to see that the session is gone.
    std::optional<QString> keychain(const char* key) {
        return wait(context_->secureStore().read(QString::fromLatin1(key)));
    }

    static DevstackProcess* devstack_;
    QTemporaryDir dir_;
    // Held by pointer so that TearDown() can end the context before it clears the registry.
    std::unique_ptr<ClientContext> context_;
    Services services_;
};
DevstackProcess* AccountFlowsTest::devstack_ = nullptr;

} // namespace

TEST_F(AccountFlowsTest, AWrongPasswordShowsTheServicesMessageThenALoginReachesHome) {
    LoginPageState login(*context_, services_.all(), QString());
    // The spaces around the address are typed on purpose: the login has to work with them, and the
    // stored name is checked without them further down.
    login.setUsername(QStringLiteral("  ") + demoEmail() + QStringLiteral(" "));
    login.setPassword(QStringLiteral("wrong password"));
    wait(login.onLogin());
    EXPECT_EQ(services_.notifier.text(), QStringLiteral("邮箱或密码错误"));
    // A refused login leaves the form as it was, so the user can correct the password.
    EXPECT_EQ(login.password(), QStringLiteral("wrong password"));
    EXPECT_FALSE(login.isLoading());
    EXPECT_EQ(services_.navigator.location(), Navigator::login());

    // Just the password is set again. The username field still holds the padded address from the
    // first attempt.
    login.setPassword(demoPassword());
    wait(login.onLogin());
    EXPECT_EQ(services_.navigator.location(), Navigator::home());
    EXPECT_EQ(keychain("secure_username"), demoEmail()) << "remembered without the surrounding spaces";
    EXPECT_EQ(keychain("secure_password"), demoPassword());
    EXPECT_TRUE(context_->appData().userInfo().has_value());
}

TEST_F(AccountFlowsTest, RegisterWithAnInviteCodeReachesHomeAndTheInviterCountsIt) {
    loginAsDemo();
    const QString code = SettingsPageState::extractInviteCode(context_->appData().invite());
    ASSERT_FALSE(code.isEmpty());
    // Read while the inviter is still logged in, as the app data afterwards belongs to the new
    // account. The first entry of "stat" is the number of invited users.
    const int invitedBefore = (*context_->appData().invite())["stat"][0].get<int>();
    wait(context_->api().logout());
    services_.navigator.go(Navigator::registration());

    RegisterPageState page(*context_, services_.all());
    const QString email = freshEmail();
    page.setEmail(email);
    page.setPassword(QStringLiteral("correct horse 1"));
    page.setConfirmation(QStringLiteral("correct horse 1"));
    // Padded as a pasted code might be. The inviter's count at the end shows that the service
    // still recognised it.
    page.setInviteCode(QStringLiteral(" ") + code + QStringLiteral(" "));
    wait(page.onRegister());
    EXPECT_EQ(services_.navigator.location(), Navigator::home()) << services_.notifier.text().toStdString();
    EXPECT_EQ((*context_->appData().userInfo())["email"], email.toStdString());
    EXPECT_EQ(keychain("secure_username"), email);
    // saveInvite ran: the new account has its own invite code.
    EXPECT_FALSE(SettingsPageState::extractInviteCode(context_->appData().invite()).isEmpty());

    wait(context_->api().logout());
    // Logging in again loads the inviter's figures anew; the count has to be exactly one higher
    // than before.
    loginAsDemo();
    EXPECT_EQ((*context_->appData().invite())["stat"][0].get<int>(), invitedBefore + 1);
}

TEST_F(AccountFlowsTest, ARegistrationWithoutASessionLeadsToTheFilledLoginPage) {
    // Makes the service accept a registration without handing out a session, so the page has to
    // send the user to the login instead of home.
    ASSERT_EQ(admin("/display?register_login=0"), "200");
    services_.navigator.go(Navigator::registration());
    RegisterPageState page(*context_, services_.all());
    const QString email = freshEmail();
    page.setEmail(email);
    page.setPassword(QStringLiteral("correct horse 2"));
    page.setConfirmation(QStringLiteral("correct horse 2"));
    wait(page.onRegister());
    EXPECT_EQ(services_.notices.all().last().text, QStringLiteral("注册成功，请登录"));
    EXPECT_EQ(services_.navigator.location(), Navigator::login());

    // "someone-else" is the username handed over by the router. The credentials remembered by the
    // registration must win over it, so that the user just has to confirm the login.
    LoginPageState login(*context_, services_.all(), QStringLiteral("someone-else"));
    wait(login.start());
    EXPECT_EQ(login.username(), email);
    EXPECT_EQ(login.password(), QStringLiteral("correct horse 2"));
}

TEST_F(AccountFlowsTest, LogoutKeepsTheRememberedCredentialsAndStopsTheEngine) {
    loginAsDemo();
    AccountPageState account(*context_, services_.all());
    EXPECT_EQ(account.email(), demoEmail());
    EXPECT_FALSE(account.isExpired());
    // "--" stands for a value that isn't there, so these two lines show that the login loaded the
    // account's expiry and announcement.
    EXPECT_NE(account.expiryText(), QStringLiteral("--"));
    EXPECT_NE(account.announcement(), QStringLiteral("--"));
    wait(account.logout());
    EXPECT_EQ(services_.navigator.location(), Navigator::login());
    EXPECT_FALSE(context_->connection().isConnected());
    // The session entry goes, while the remembered name and password stay in the same keychain.
    EXPECT_EQ(keychain("Authorization"), std::nullopt);
    EXPECT_EQ(keychain("secure_username"), demoEmail());

    // A new page state takes the place of the next visit to the login page. Its fields are filled
    // by start(), not by the constructor.
    LoginPageState login(*context_, services_.all(), QString());
    wait(login.start());
    EXPECT_EQ(login.username(), demoEmail());
    EXPECT_EQ(login.password(), demoPassword());
}

TEST_F(AccountFlowsTest, TheNoticeListAndAnExpiredPlanShowOnTheAccountPage) {
    ASSERT_EQ(admin("/display?notice=list"), "200");
    // The expiry is in seconds since 1970, so 1000 lies long in the past. It is set before the
    // login, because the login loads the user info that the account page shows.
    ASSERT_EQ(admin("/accounts/" + demoEmail().toStdString() + "?expired_at=1000"), "200");
    loginAsDemo();
    AccountPageState account(*context_, services_.all());
    EXPECT_EQ(account.announcement(), QStringLiteral("本周六 02:00-04:00 进行线路维护，期间可能短暂断线。"));
    EXPECT_TRUE(account.isExpired());
    EXPECT_TRUE(account.expiryText().endsWith(QStringLiteral("（已到期）")));
    // Gives the demo account an expiry 30 days ahead again (30 * 86400 = 2592000 seconds), since
    // the other tests log in with the same account.
    ASSERT_EQ(admin("/accounts/" + demoEmail().toStdString() +
                    "?expired_at=" + std::to_string(QDateTime::currentSecsSinceEpoch() + 30 * 86400)),
              "200");
}

TEST_F(AccountFlowsTest, PayingForTheWeekPassOpensTheCheckoutPageAndPayingThereMovesTheExpiryOn) {
    loginAsDemo();
    PremiumDialogState dialog(context_->appData(), context_->api(), services_.all());
    QStringList prices;
    for (const QVariant& pill : dialog.pills())
        prices << pill.toMap().value("price").toString();
    // The order matters: selectPlan() takes a position in this list, so the week pass is plan 1.
    EXPECT_EQ(prices, (QStringList{"¥1.50 /天", "¥6.90 /周", "¥25 /月", "¥240 /年"}));
    const QVariantList methods = dialog.methods();
    ASSERT_EQ(methods.size(), 3) << "four methods, three buttons";
    EXPECT_EQ(methods[2].toMap().value("color"), methods[0].toMap().value("color"));
    EXPECT_EQ(methods[1].toMap().value("icon"), QStringLiteral("wechat"));

    // Taken before the payment as the base for the comparison at the end.
    const qint64 expiryBefore = (*context_->appData().userInfo())["expired_at"].get<qint64>();
    dialog.selectPlan(1);
    dialog.pay(1);
    // pay() returns while the order is still running, with the flag already set. The second call
    // below depends on that.
    EXPECT_TRUE(dialog.isPaying());
    dialog.pay(0); // ignored while the first order runs
    ASSERT_TRUE(waitUntil([&] { return !dialog.isPaying(); }));
    // Exactly one link shows that the second pay() started no order of its own.
    ASSERT_EQ(services_.links.opened().size(), 1) << services_.notifier.text().toStdString();
    const QUrl link = services_.links.opened().first();
    EXPECT_EQ(link.toString(QUrl::RemoveQuery),
              QString::fromStdString(devstack_->profileValue("devstack/web_url")) +
                  QStringLiteral("/checkout"));
    const QUrlQuery query(link);
    // The query carries the method's id from the service, not the button's position: button 1
    // leads to method 2.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("method")), QStringLiteral("2"));
    const QString tradeNo = query.queryItemValue(QStringLiteral("trade_no"));
    ASSERT_FALSE(tradeNo.isEmpty());

    // Takes the user's step on the checkout page. --data makes curl send a POST, with the trade
    // number from the opened link.
    const auto paid =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("--data"), QStringLiteral("trade_no=") + tradeNo,
                 QString::fromStdString(devstack_->profileValue("devstack/web_url")) +
                     QStringLiteral("/checkout/pay")});
    EXPECT_NE(paid.out.find("已支付"), std::string::npos) << paid.out;
    // The payment happened outside the client, so the user info held here is still the old one
    // until it is loaded again.
    wait(context_->appData().preloadAll());
    // The week is added to the old expiry, not to the present time: 7 * 86400 = 604800 seconds
    // more.
    EXPECT_EQ((*context_->appData().userInfo())["expired_at"].get<qint64>(), expiryBefore + 7 * 86400);
}

TEST_F(AccountFlowsTest, AServiceFaultWhilePayingShowsABoundedErrorAndReenablesTheButtons) {
    loginAsDemo();
    PremiumDialogState dialog(context_->appData(), context_->api(), services_.all());
    // Every listener of the account service refuses with 64 KiB of text in many lines, then answers 500.
    for (const char* fault : {"?status=400&error_text_kb=64", "?status=500"}) {
        for (const char* ip : {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.21", "127.0.0.22"})
            ASSERT_EQ(admin(std::string("/faults/") + ip + fault), "200") << ip;
        // A new capture in each round, so the lines checked below belong to this fault's payment.
        LogCapture log;
        dialog.pay(0);
        ASSERT_TRUE(waitUntil([&] { return !dialog.isPaying(); })) << fault;
        const QString shown = services_.notifier.text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("错误: "))) << shown.toStdString();
        // One line break at most means two lines at most, which is where the factor 2 in the next
        // limit comes from. The 40 characters on top leave room for the words around them.
        EXPECT_LE(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
        EXPECT_LE(shown.size(), 2 * kShownLineChars + 40) << fault;
        EXPECT_TRUE(services_.links.opened().isEmpty());
        // Measured in UTF-8 bytes, because QString::size() counts UTF-16 units: a Chinese
        // character is 1 there but 3 bytes in the log.
        for (const QString& line : log.lines())
            EXPECT_LE(line.toUtf8().size(), 4096 + 100) << fault;
    }
}

TEST_F(AccountFlowsTest, PromotionFiguresAndCopyingTheCodeAndAGlobalSite) {
    // Balances are in hundredths, so 123 has to appear as "1.23". Set before the login, which
    // loads it.
    ASSERT_EQ(admin("/accounts/" + demoEmail().toStdString() + "?balance=123"), "200");
    loginAsDemo();
    SettingsPageState promotion(context_->appData(), services_.all());
    // Read from the loaded data instead of written out, since a registration with this account's
    // code raises it.
    const int invited = (*context_->appData().invite())["stat"][0].get<int>();
    QStringList values;
    for (const QVariant& tile : promotion.stats())
        values << tile.toMap().value("value").toString();
    EXPECT_EQ(values, (QStringList{QString::number(invited), "1.23", "2.50", "12.5%"}));
    promotion.copyInviteCode();
    EXPECT_EQ(services_.clipboard.text(), promotion.codeText());
    // Just the start is compared, so the notice may go on after this sentence.
    EXPECT_TRUE(services_.notifier.text().startsWith(QStringLiteral("已为您复制邀请码。")));

    AccountPageState account(*context_, services_.all());
    account.openGlobalSites();
    ASSERT_NE(account.globalSites(), nullptr);
    // Section 4 is the fifth and last one. The sections before it hold 5 + 6 + 2 + 3 = 16 sites,
    // so its first site is entry 16 of the configured addresses, which the last line checks.
    const QVariantMap github =
        account.globalSites()->sections().at(4).toMap().value("sites").toList().at(0).toMap();
    account.globalSites()->open(github.value("url").toString());
    ASSERT_EQ(services_.links.opened().size(), 1);
    EXPECT_EQ(services_.links.opened().first().scheme(), QStringLiteral("https"));
    EXPECT_EQ(services_.links.opened().first(), QUrl(context_->settings().globalSiteUrls.at(16)));
}
