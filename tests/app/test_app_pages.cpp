// The splash page's start-up decisions against the devstack: no stored login, an invalid one, a valid one,
// and another VPN at launch, each with a fresh composition root over an in-memory credential store; and the
// home shell's edge optimisation, whose dialog ends in success or failure as the search went.
#include "devstack/devstack_process.h"

#include "account/api_client.h"
#include "account/secure_creds_store.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/root_shell_state.h"
#include "pages/splash_page_state.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "support/wait.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace solvane;
using namespace solvane::app;
using solvane::test::DevstackProcess;

namespace {

// Milliseconds. qWaitFor() returns as soon as its condition holds, so the full minute is spent
// only when a wait fails.
constexpr int kPatience = 60000;

class SplashPageTest : public testing::Test {
protected:
    // One devstack serves all tests of a suite. The alias further down registers a second suite on
    // this class, so this runs again for it and gives the pointer a new process after the first
    // one was deleted.
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }

    void SetUp() override {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        // A fatal failure here skips the test body, but TearDown() still runs. It copes with that,
        // since resetting an empty pointer does nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto demo = nlohmann::json::parse(file.readAll().toStdString());
        email = QString::fromStdString(demo["email"].get<std::string>());
        password = QString::fromStdString(demo["password"].get<std::string>());
        // The context gets the same store object the test holds. That lets a test plant
        // credentials before start() and look afterwards at what the start-up left there.
        context = std::make_unique<ClientContext>(
            ClientContext::Options{Settings::fromFile(devstack_->profilePath()),
                                   folder.filePath(QStringLiteral("prefs.ini")), store});
    }
    void TearDown() override {
        // The page works on a reference to the context, so it goes first. The process-wide
        // registry is cleared once both are gone, and the next test starts without their entries.
        splash.reset();
        context.reset();
        InstanceRegistry::global().clear();
    }

    // Call this after the stored credentials are in place, because bootstrap() begins the start-up
    // decisions at once.
    void start(QStringList interfaces = {}) {
        SplashPageState::Options options;
        options.refreshLimit = std::chrono::milliseconds(2000);
        // The page sees this list instead of the machine's real interfaces. With the empty
        // default, a VPN running on the developer's machine can't change the result.
        options.interfaceNames = [interfaces] { return interfaces; };
        // Counts the request instead of quitting, which would end the test process.
        options.closeApplication = [this] { ++closeRequests; };
        splash = std::make_unique<SplashPageState>(
            *context, AppServices{navigator, notifier, dialogs, links, clipboard}, options);
        splash->bootstrap();
    }

    bool waitForNavigation() {
        // Leaving the splash location is the end of the start-up whichever page follows, so a
        // wrong decision shows up as a wrong location and not as a timeout.
        return QTest::qWaitFor([this] { return navigator.location() != Navigator::splash(); }, kPatience);
    }

    static DevstackProcess* devstack_;
    QTemporaryDir folder;
    // Shared with each context built on it, so its content outlives a context that is reset and
    // rebuilt within a test.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::unique_ptr<ClientContext> context;
    Navigator navigator;
    Notifier notifier;
    DialogService dialogs;
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    // Declared after the context and the services it refers to. Members are destroyed in reverse
    // order, so the page goes before them.
    std::unique_ptr<SplashPageState> splash;
    LogCapture capture;
    QString email;
    QString password;
    int closeRequests = 0;
};

DevstackProcess* SplashPageTest::devstack_ = nullptr;

} // namespace

TEST_F(SplashPageTest, WithoutAStoredLoginTheLoginPageOpensWithoutALoginCheck) {
    // Stores a name and a password but no session, which is the difference that matters: the name
    // may fill the login form, yet there is nothing to check with the service.
    test::wait(
        SecureCredsStore(*store).save(QStringLiteral("remembered@solvane.test"), QStringLiteral("pw")));
    start();
    ASSERT_TRUE(waitForNavigation());
    EXPECT_EQ(navigator.location(), Navigator::login());
    EXPECT_EQ(navigator.arguments().value(QStringLiteral("username")),
              QStringLiteral("remembered@solvane.test"));
    EXPECT_TRUE(splash->navigated());
    EXPECT_FALSE(capture.contains(QStringLiteral("checkLogin ->")));
    EXPECT_EQ(splash->statusText(), QStringLiteral("启动中..."));
    // The domain refresh still runs in the background.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return capture.contains(QStringLiteral("[Splash] refreshDomains")); }, kPatience));
}

TEST_F(SplashPageTest, AnInvalidLoginIsForgottenAndTheLoginPageGetsTheRememberedName) {
    // A session the devstack doesn't know, planted next to valid credentials. Its odd text also
    // makes it easy to search for in the log at the end.
    test::wait(store->write(QStringLiteral("Authorization"), QStringLiteral("Bearer no-such-session")));
    test::wait(SecureCredsStore(*store).save(email, password));
    start();
    ASSERT_TRUE(waitForNavigation());
    EXPECT_EQ(navigator.location(), Navigator::login());
    EXPECT_EQ(navigator.arguments().value(QStringLiteral("username")), email);
    // The status text gains a line per step, so the result of the check is expected as its last
    // line.
    EXPECT_TRUE(splash->statusText().endsWith(QStringLiteral("\ncheckLogin: 无效")));
    EXPECT_TRUE(capture.contains(QStringLiteral("[Splash] checkLogin -> false")));
    // Navigation doesn't prove that the stored session is already removed, so the store is polled
    // until the entry is gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !test::wait(store->read(QStringLiteral("Authorization"))).has_value(); }, kPatience));
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("no-such-session"))) << line.toStdString();
}

TEST_F(SplashPageTest, AValidLoginPreloadsTheAppDataAndOpensHome) {
    // Logging in through the context leaves a real session in the shared store, where the splash
    // page then finds it.
    test::wait(context->api().login(email, password));
    start();
    ASSERT_TRUE(waitForNavigation());
    EXPECT_EQ(navigator.location(), Navigator::home());
    // Tested with contains() and not endsWith(), because with a valid login the preload follows
    // and may add further lines.
    EXPECT_TRUE(splash->statusText().contains(QStringLiteral("\ncheckLogin: 有效")));
    EXPECT_FALSE(context->appData().nodes().empty());
    EXPECT_TRUE(context->appData().subscribeData().has_value());
    EXPECT_TRUE(capture.contains(QStringLiteral("[Splash] peekAuthData -> len=")));
}

TEST_F(SplashPageTest, AnotherVpnBlocksBeforeAnyRequestAndLeavingClosesTheApplication) {
    // With a valid login stored, the start-up would normally go home, so staying on the splash
    // page can only come from the interface check.
    test::wait(context->api().login(email, password));
    // The login above wrote its own lines. They are dropped so that the missing tags below speak
    // for the splash page alone.
    capture.clear();
    start({QStringLiteral("eth0"), QStringLiteral("WG-Office")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.isOpen(); }, kPatience));
    EXPECT_EQ(dialogs.title(), QStringLiteral("检测到其他 VPN"));
    EXPECT_EQ(dialogs.text(), QStringLiteral("请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。"));
    EXPECT_EQ(dialogs.buttons(), (QStringList{QStringLiteral("退出"), QStringLiteral("我已关闭，重试")}));
    // A dismissible dialog could be closed without choosing, and the start-up would then have no
    // answer to act on.
    EXPECT_FALSE(dialogs.isDismissible());
    EXPECT_FALSE(capture.contains(QStringLiteral("[Splash]")));
    EXPECT_FALSE(capture.contains(QStringLiteral("[SPX]")));

    dialogs.answer(1); // retry while the other VPN is still up: asked again
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.isOpen(); }, kPatience));
    dialogs.answer(0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return closeRequests == 1; }, kPatience));
    // No signal says that nothing more will happen, so a short pause gives a wrong late navigation
    // time to appear.
    QTest::qWait(300);
    EXPECT_EQ(navigator.location(), Navigator::splash());
    EXPECT_FALSE(splash->navigated());
    EXPECT_FALSE(capture.contains(QStringLiteral("[Splash]")));
}

using RootShellOptimizationTest = SplashPageTest;

TEST_F(RootShellOptimizationTest, TheDialogEndsInSuccessOnlyWhenAPortFoundAnEdge) {
    struct Case {
        const char* what;
        bool edgesReachable;
        QString lastMessage;
    };
    const Case cases[] = {
        {"the devstack's edges", true, QStringLiteral("✅ 优质入口获取完成")},
        {"addresses where nothing listens", false, QStringLiteral("❌ 入口获取失败")},
    };
    int run = 0;
    for (const auto& c : cases) {
        Settings settings = Settings::fromFile(devstack_->profilePath());
        if (!c.edgesReachable) {
            settings.defaultEdgeIps = {QStringLiteral("127.0.9.1")};
            settings.edgeRanges = {QStringLiteral("127.0.9.0/30 无人")};
        }
        context.reset();
        InstanceRegistry::global().clear();
        // A preferences file of its own: no edge remembered from an earlier run.
        context = std::make_unique<ClientContext>(ClientContext::Options{
            settings, folder.filePath(QStringLiteral("prefs-%1.ini").arg(++run)), store});
        test::wait(context->api().login(email, password));
        test::wait(context->appData().preloadAll());

        {
            // A successful dialog stays until the case is over; a failed one closes itself after 3 s.
            RootShellState shell(*context, AppServices{navigator, notifier, dialogs, links, clipboard},
                                 RootShellTiming{std::chrono::seconds(60), std::chrono::seconds(3)});
            shell.firstFrame();
            const QPointer<CFOptimizationDialogState> dialog = shell.optimizationDialog();
            ASSERT_TRUE(dialog) << c.what;
            QStringList messages;
            QObject::connect(dialog, &CFOptimizationDialogState::changed, dialog,
                             [&messages, dialog] { messages << dialog->message(); });
            const auto ended = [&messages] {
                return messages.contains(QStringLiteral("✅ 优质入口获取完成")) ||
                       messages.contains(QStringLiteral("❌ 入口获取失败"));
            };
            ASSERT_TRUE(QTest::qWaitFor(ended, kPatience)) << c.what;
            ASSERT_TRUE(dialog) << c.what;
            EXPECT_EQ(messages.last(), c.lastMessage) << c.what;
            EXPECT_EQ(dialog->icon(), c.edgesReachable ? QStringLiteral("check") : QStringLiteral("error"))
                << c.what;
            // The failed run's wait before closing ends with the case, not after the shell is gone.
            const bool closed =
                c.edgesReachable ||
                QTest::qWaitFor([&shell] { return shell.optimizationDialog() == nullptr; }, kPatience);
            EXPECT_TRUE(closed) << c.what;
        }
        test::wait(context->shutdown());
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
    }
}
