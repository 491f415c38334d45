// The account screens in the real QML, driven through real input events against the devstack, the stand-in
// core and the system's keychain: the legal sheet, then login with a wrong and a right password (the filled
// fields keep their labels), the purchase dialog closed by its button and by a tap beside it, and
// registration. Any QML warning fails the run.
#include "shown_text.h"
#include "window_fixture.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "infra/translations.h"
#include "pages/premium_dialog_state.h"
#include "pages/settings_page_state.h"
#include "services/clipboard.h"
#include "services/link_opener.h"
#include "services/notifier.h"
#include "support/wait.h"

#include <QQuickItem>
#include <QTcpServer>
#include <QUrlQuery>
#include <QUuid>

using namespace solvane;
using namespace solvane::app;
using solvane::test::shownText;

namespace {

// The system's secure store when it is locked: every call refused.
class LockedKeychain final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        refuse(key);
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString key, QString) override {
        refuse(key);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        refuse(key);
        co_return;
    }

private:
    static void refuse(const QString& key) {
        throw SecureStoreError(QStringLiteral("Secure store could not use \"%1\": the collection is locked")
                                   .arg(key)
                                   .toStdString());
    }
};

class AccountWindowTest : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        forgetStoredLogin();
    }

    // A filled field of the login or register form still says what it holds: its whole label shows above
    // the typed text.
    void expectLabelAboveText(const QString& field, const QString& label) {
        QQuickItem* input = item(field);
        QQuickItem* caption = item(field + QStringLiteral("Label"));
        ASSERT_TRUE(input && caption) << field.toStdString();
        EXPECT_FALSE(input->property("text").toString().isEmpty()) << field.toStdString();
        EXPECT_EQ(caption->property("text").toString(), label);
        EXPECT_FALSE(caption->property("truncated").toBool()) << field.toStdString();
        const qreal textTop = input->property("topPadding").toReal();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return caption->y() >= 0 && caption->y() + caption->height() <= textTop; }, kPatience))
            << field.toStdString() << " label at " << caption->y() << "+" << caption->height();
    }
};

} // namespace

TEST_F(AccountWindowTest, TheTermsSheetThenAWrongAndARightPassword) {
    LogCapture log;
    launch();
    ASSERT_TRUE(at(Navigator::login()));

    expectKeyboardReachable(
        {QStringLiteral("loginUsername"), QStringLiteral("loginPassword"), QStringLiteral("loginButton"),
         QStringLiteral("toRegisterButton"), QStringLiteral("termsButton"), QStringLiteral("privacyButton"),
         QStringLiteral("loginSupportButton"), QStringLiteral("loginOfficialSiteButton")});

    // The terms sheet opens and closes.
    click(QStringLiteral("termsButton"));
    EXPECT_EQ(text(QStringLiteral("docSheetTitle")), shownText(QStringLiteral("服务条款")));
    // The document itself is one text per language.
    EXPECT_TRUE(text(QStringLiteral("docSheetText"))
                    .startsWith(Translations::instance().current() == UiLanguage::English
                                    ? QStringLiteral("SolvaneVPN Terms of Service (short version)")
                                    : QStringLiteral("SolvaneVPN 服务条款（精简版）")));
    expectTabStaysInPopup({QStringLiteral("docSheetClose")});
    QTest::keyClick(runtime->window(), Qt::Key_Escape);
    ASSERT_TRUE(driver().popupClosed(QStringLiteral("docSheet")));
    // The keyboard focus is back on the control that opened the sheet.
    EXPECT_EQ(driver().focusedName(), QStringLiteral("termsButton"));

    // A wrong password: the service's message, the typed text stays.
    loginWith(QStringLiteral("wrong password"));
    ASSERT_TRUE(noticeSeen(QStringLiteral("邮箱或密码错误")));
    EXPECT_EQ(text(QStringLiteral("loginUsername")), demoEmail());
    EXPECT_EQ(text(QStringLiteral("loginPassword")), QStringLiteral("wrong password"));
    expectLabelAboveText(QStringLiteral("loginUsername"), shownText(QStringLiteral("用户名 / 邮箱")));
    expectLabelAboveText(QStringLiteral("loginPassword"), shownText(QStringLiteral("密码")));
    EXPECT_EQ(runtime->app().navigator()->location(), Navigator::login());

    // The right one: home.
    QQuickItem* password = item(QStringLiteral("loginPassword"));
    ASSERT_NE(password, nullptr);
    password->setProperty("text", QString());
    type(QStringLiteral("loginPassword"), demoPassword());
    click(QStringLiteral("loginButton"));
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();

    // Neither password, nor what the service returned to prove the login, reached the log (which is also
    // what the window prints).
    const auto auth = test::wait(runtime->context().secureStore().read(QStringLiteral("Authorization")));
    const auto token = test::wait(runtime->context().secureStore().read(QStringLiteral("token")));
    ASSERT_TRUE(auth && token) << "the login was stored";
    QStringList secrets = {demoPassword(), QStringLiteral("wrong password"), *auth, *token};
    if (auth->startsWith(QStringLiteral("Bearer ")))
        secrets << auth->mid(7);
    const QString lines = log.lines().join(QLatin1Char('\n'));
    ASSERT_TRUE(lines.contains(QStringLiteral("[SPX]")));
    for (const QString& secret : secrets)
        EXPECT_FALSE(lines.contains(secret)) << "in the log";
}

// A locked keychain neither blocks the start nor the login: the window says at once, when it first looks for
// a stored login, that a login will not be remembered, says it only once, and the login reaches home.
TEST_F(AccountWindowTest, ALockedKeychainStillLetsTheUserInAndSaysSoOnce) {
    launch([] { return QStringList(); },
           [](AppRuntime::Options& options) {
               options.context.secureStore = std::make_shared<LockedKeychain>();
           });
    const QString notice = shownText(QStringLiteral("系统钥匙串不可用，本次登录不会被记住"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->app().notifier()->text() == notice; }, kPatience));
    ASSERT_TRUE(at(Navigator::login()));
    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
    EXPECT_TRUE(test::wait(runtime->context().secureStore().read(QStringLiteral("token"))).has_value())
        << "the login is kept for the run";
    for (const auto& shown : notices.all())
        EXPECT_NE(shown.text, notice) << "said again";
}

TEST_F(AccountWindowTest, TheShellsTabsThePurchaseDialogAGlobalSiteAndLogout) {
    launch();
    ASSERT_TRUE(at(Navigator::login()));
    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();

    // The header's purchase button: the week pill, the second method, the checkout page's link.
    click(QStringLiteral("premiumButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->premiumDialog() != nullptr; }, kPatience));
    EXPECT_EQ(text(QStringLiteral("planPrice1")),
              QStringLiteral("¥6.90 /") + shownText(QStringLiteral("周")));
    expectTabStaysInPopup({QStringLiteral("premiumClose"), QStringLiteral("planPill0"),
                           QStringLiteral("planPill3"), QStringLiteral("payButton0"),
                           QStringLiteral("payButton2")});
    click(QStringLiteral("planPill1"));
    EXPECT_EQ(shell()->premiumDialog()->selectedPlan(), 1);
    click(QStringLiteral("payButton1"));
    LinkOpener& links = *runtime->app().links();
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.opened().size() == 1; }, kPatience))
        << runtime->app().notifier()->text().toStdString();
    const QUrl checkout = links.opened().constFirst();
    EXPECT_EQ(checkout.toString(QUrl::RemoveQuery),
              QString::fromStdString(devstack_->profileValue("devstack/web_url")) +
                  QStringLiteral("/checkout"));
    EXPECT_EQ(QUrlQuery(checkout).queryItemValue(QStringLiteral("method")), QStringLiteral("2"));
    click(QStringLiteral("premiumClose"));
    ASSERT_TRUE(driver().popupClosed(QStringLiteral("premiumDialog")));
    EXPECT_EQ(shell()->premiumDialog(), nullptr);
    EXPECT_EQ(driver().focusedName(), QStringLiteral("premiumButton"));

    // The promotion tab: the invite code goes to the clipboard.
    click(QStringLiteral("navIcon2"));
    ASSERT_NE(item(QStringLiteral("promotionPage")), nullptr);
    const QString code = text(QStringLiteral("inviteCode"));
    EXPECT_FALSE(code.isEmpty());
    expectKeyboardReachable({QStringLiteral("copyInviteButton")});
    click(QStringLiteral("copyInviteButton"));
    EXPECT_EQ(runtime->app().clipboard()->text(), shell()->promotion()->codeText());
    EXPECT_TRUE(noticeSeen(shownText(QStringLiteral(
        "已为您复制邀请码。您可以将官网地址连同邀请码一并分享给他人，并提示对方在完成下载安装后，"
        "注册时填写此邀请码。"))));

    // The account tab: a global site opens its https address, then logout.
    click(QStringLiteral("navIcon0"));
    ASSERT_NE(item(QStringLiteral("accountPage")), nullptr);
    EXPECT_EQ(test::findShownItem(runtime->window()->contentItem(), QStringLiteral("premiumButton")), nullptr)
        << "the header belongs to the home tab";
    expectKeyboardReachable({QStringLiteral("logoutButton"), QStringLiteral("globalSitesRow"),
                             QStringLiteral("supportRow"), QStringLiteral("officialSiteRow")});
    click(QStringLiteral("globalSitesRow"));
    ASSERT_NE(item(QStringLiteral("globalSitesList")), nullptr);
    click(QStringLiteral("openSite_Facebook"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.opened().size() == 2; }, kPatience));
    EXPECT_EQ(links.opened().constLast(), QUrl(settings.globalSiteUrls.at(1)));
    click(QStringLiteral("globalSitesBack"));
    ASSERT_TRUE(driver().gone(QStringLiteral("globalSitesList")));

    // Back on the home tab the header shows again and its purchase button answers at once; the dialog lies
    // over a 38 % black barrier, and a tap on it, outside the dialog, closes the dialog.
    click(QStringLiteral("navIcon1"));
    click(QStringLiteral("premiumButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->premiumDialog() != nullptr; }, kPatience));
    QQuickItem* barrier = item(QStringLiteral("premiumBarrier"));
    ASSERT_NE(barrier, nullptr);
    const QColor dim = barrier->property("color").value<QColor>();
    EXPECT_EQ(dim.rgb() & 0xFFFFFF, 0u);
    EXPECT_NEAR(dim.alphaF(), 0.38, 0.01);
    ASSERT_NE(item(QStringLiteral("planPill0")), nullptr);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(runtime->window(), kPatience));
    QTest::mouseClick(runtime->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_TRUE(driver().popupClosed(QStringLiteral("premiumDialog")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return shell()->premiumDialog() == nullptr; }, kPatience));

    click(QStringLiteral("navIcon0"));
    click(QStringLiteral("logoutButton"));
    ASSERT_TRUE(at(Navigator::login()));
    // The remembered credentials fill the form after its first frame.
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return text(QStringLiteral("loginUsername")) == demoEmail(); }, kPatience))
        << text(QStringLiteral("loginUsername")).toStdString();
    EXPECT_EQ(text(QStringLiteral("loginPassword")), demoPassword());
    EXPECT_FALSE(runtime->context().connection().isConnected());
}

TEST_F(AccountWindowTest, RegisterWithAnInviteCodeReachesHome) {
    QString code;
    {
        ClientContext inviter({settings, {}, std::make_shared<MemorySecureStore>()});
        test::wait(inviter.api().login(demoEmail(), demoPassword()));
        test::wait(inviter.appData().preloadAll());
        code = SettingsPageState::extractInviteCode(inviter.appData().invite());
        test::wait(inviter.api().logout());
    }
    ASSERT_FALSE(code.isEmpty());
    launch();
    ASSERT_TRUE(at(Navigator::login()));
    click(QStringLiteral("toRegisterButton"));
    ASSERT_TRUE(at(Navigator::registration()));
    expectKeyboardReachable({QStringLiteral("registerEmail"), QStringLiteral("registerPassword"),
                             QStringLiteral("registerConfirm"), QStringLiteral("registerInvite"),
                             QStringLiteral("registerButton"), QStringLiteral("toLoginButton")});
    const QString email =
        QStringLiteral("new-%1@solvane.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    type(QStringLiteral("registerEmail"), email);
    type(QStringLiteral("registerPassword"), QStringLiteral("correct horse 1"));
    type(QStringLiteral("registerConfirm"), QStringLiteral("correct horse 1"));
    type(QStringLiteral("registerInvite"), code);
    expectLabelAboveText(QStringLiteral("registerEmail"), shownText(QStringLiteral("邮箱 / 用户名")));
    expectLabelAboveText(QStringLiteral("registerPassword"), shownText(QStringLiteral("密码")));
    expectLabelAboveText(QStringLiteral("registerConfirm"), shownText(QStringLiteral("确认密码")));
    expectLabelAboveText(QStringLiteral("registerInvite"), shownText(QStringLiteral("邀请码（可不填写）")));
    click(QStringLiteral("registerButton"));
    ASSERT_TRUE(at(Navigator::home())) << runtime->app().notifier()->text().toStdString();
    settleHome();
    EXPECT_EQ((*runtime->context().appData().userInfo())["email"], email.toStdString());
    EXPECT_TRUE(capture.linesOf(QStringLiteral("Register")).isEmpty()) << "saveInvite and preload succeeded";
}

TEST_F(AccountWindowTest, ALogoutWhileTheTunnelStartsLandsOnTheLoginPageWithNothingRunning) {
    launch();
    ASSERT_TRUE(at(Navigator::login()));
    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
    ConnectionController& connection = runtime->context().connection();

    // The core's control API comes up late, so the start is still in its health check when the user leaves.
    variables.set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("3000"));
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return capture.contains(QStringLiteral("[SingBox Windows] Performing health check...")); },
        kPatience));
    EXPECT_EQ(connection.state(), ConnectionController::State::Connecting);
    click(QStringLiteral("navIcon0"));
    click(QStringLiteral("logoutButton"));
    ASSERT_TRUE(at(Navigator::login()));
    EXPECT_EQ(connection.state(), ConnectionController::State::Disconnected);

    // The cancelled start ends without bringing the tunnel up or saying that it failed.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return capture.contains(QStringLiteral("[RootShell] Start cancelled, releasing what it started"));
        },
        kPatience));
    EXPECT_EQ(connection.state(), ConnectionController::State::Disconnected);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
    QTcpServer proxyPort;
    EXPECT_TRUE(proxyPort.listen(QHostAddress::LocalHost, 7890)) << "the local proxy port is free";
    for (const auto& notice : notices.all())
        EXPECT_FALSE(
            notice.text.startsWith(test::shownTextUpTo(QStringLiteral("启动失败：%1"), QStringLiteral("%1"))))
            << notice.text.toStdString();
}
