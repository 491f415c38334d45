// The real QML screens, driven through real input events as a user would, against the devstack and the
// stand-in core: another VPN at launch, and a first launch with a remembered login from home through the
// optimisation dialog, connect, live traffic, a live node switch, the availability test, disconnect, a choice
// made while disconnected and applied at the next connect. Any QML warning fails the run.
#include "devstack/devstack_process.h"
#include "engine_environment.h"

#include "app_runtime.h"
#include "controllers/app_data_controller.h"
#include "controllers/connection_controller.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "network/api_client.h"
#include "pages/choose_location_page_state.h"
#include "pages/home_page_state.h"
#include "pages/root_shell_state.h"
#include "platform/singbox_platform.h"
#include "services/singbox_service_adapter.h"
#include "support/temp_environment.h"
#include "support/wait.h"
#include "window_driver.h"

#include <QAccessible>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace solvane;
using namespace solvane::app;
using solvane::test::DevstackProcess;

namespace {

constexpr int kPatience = 120000;

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }

    void SetUp() override {
        engine.installLibrary();
        variables.set("SOLVANE_ENGINE_EXTRA_CA", devstack_->stateDir() + QStringLiteral("/tls/ca.pem"));
        settings = Settings::fromFile(devstack_->profilePath());
    }
    void TearDown() override {
        if (runtime)
            test::wait(runtime->context().shutdown());
        runtime.reset();
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        InstanceRegistry::global().clear();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    }

    void launch(VpnGuard::InterfaceNames interfaces = [] { return QStringList(); }) {
        test::wait(AppRuntime::ensureRuleFiles());
        AppRuntime::Options options;
        options.context.settings = settings;
        options.app.links = LinkOpener::Mode::Capture;
        options.app.interfaceNames = std::move(interfaces);
        options.app.onQuit = [this] { ++quits; };
        options.desktopWindow = false;
        runtime = std::make_unique<AppRuntime>(std::move(options));
        ASSERT_NE(runtime->window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(runtime->window()));
    }

    test::WindowDriver driver() { return test::WindowDriver(runtime->window(), kPatience); }
    QQuickItem* item(const QString& name) { return driver().item(name); }
    void click(const QString& name) { ASSERT_TRUE(driver().click(name)) << name.toStdString(); }
    QString text(const QString& name) { return driver().text(name); }

    bool noticeSeen(const QString& fragment) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& notice : runtime->app().notifier()->history())
                    if (notice.text.contains(fragment))
                        return true;
                return false;
            },
            kPatience);
    }

    RootShellState* shell() { return qobject_cast<RootShellState*>(runtime->app().page()); }

    int rowOf(const QString& name) {
        const QVariantList rows = shell()->locationPage()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value(QStringLiteral("name")) == name)
                return i;
        return -1;
    }

    static DevstackProcess* devstack_;
    test::QmlWarnings warnings;
    LogCapture capture;
    test::EngineEnvironment engine;
    test::ScopedEnvironment variables;
    Settings settings;
    std::unique_ptr<AppRuntime> runtime;
    int quits = 0;
};

DevstackProcess* WindowTest::devstack_ = nullptr;

} // namespace

TEST_F(WindowTest, AnotherVpnAtLaunchShowsTheGuardFirstAndLeavingQuits) {
    launch([] { return QStringList{QStringLiteral("eth0"), QStringLiteral("wg0")}; });
    EXPECT_EQ(text(QStringLiteral("messageDialogText")),
              QStringLiteral("请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。"));
    EXPECT_EQ(text(QStringLiteral("messageDialogButton1")), QStringLiteral("我已关闭，重试"));
    EXPECT_EQ(runtime->app().pageKind(), QStringLiteral("SplashPage"));
    click(QStringLiteral("messageDialogButton0"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, kPatience));
    EXPECT_EQ(runtime->app().navigator()->location(), Navigator::splash());
    EXPECT_FALSE(capture.contains(QStringLiteral("[Splash] peekAuthData")));
}

TEST_F(WindowTest, FromARememberedLoginToATunnelAndBack) {
    QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto demo = nlohmann::json::parse(file.readAll().toStdString());
    {
        // The stored login a previous run left behind, in the system's credential store.
        ClientContext seed({settings, {}, {}});
        test::wait(seed.api().login(QString::fromStdString(demo["email"].get<std::string>()),
                                    QString::fromStdString(demo["password"].get<std::string>())));
    }
    launch();

    // Home, with the optimisation dialog running and closing by itself.
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell() != nullptr; }, kPatience));
    EXPECT_EQ(capture.linesOf(QStringLiteral("Splash")).filter(QStringLiteral("peekAuthData")).size(), 1)
        << "the start-up work runs once";
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->optimizationDialog() != nullptr; }, kPatience));
    EXPECT_NE(item(QStringLiteral("optimizationTitle")), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return shell() && shell()->optimizationDialog() == nullptr; }, kPatience));
    ASSERT_TRUE(driver().gone(QStringLiteral("optimizationTitle")));
    EXPECT_TRUE(runtime->context().appData().optimizedConfigJson().has_value());
    EXPECT_EQ(text(QStringLiteral("downloadRate")), QStringLiteral("--/s"));
    EXPECT_EQ(text(QStringLiteral("locationName")), QStringLiteral("智能选择"));
    // Every control of the shell is in the keyboard focus order and has an accessible name.
    for (const char* name :
         {"premiumButton", "locationCard", "connectButton", "navIcon0", "navIcon1", "navIcon2"}) {
        QQuickItem* control = item(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->activeFocusOnTab()) << name;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name;
    }

    // Connect: the counter runs and traffic through the local proxy shows up as rates.
    ConnectionController& connection = runtime->context().connection();
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text(QStringLiteral("connectLabel")) == QStringLiteral("00:02"); }, kPatience));
    bool rates = false;
    for (int i = 0; i < 40 && !rates; ++i) {
        test::runTool(QStringLiteral("curl"),
                      {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("5"),
                       QStringLiteral("--socks5-hostname"), QStringLiteral("127.0.0.1:7890"),
                       QStringLiteral("http://127.0.0.2:8080/")});
        QTest::qWait(300);
        const QString down = text(QStringLiteral("downloadRate"));
        rates = down != QStringLiteral("--/s") && down != QStringLiteral("0 B/s");
    }
    EXPECT_TRUE(rates) << text(QStringLiteral("downloadRate")).toStdString();

    // The chooser while connected: automatic test, the availability test, a live switch.
    click(QStringLiteral("locationCard"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() != nullptr; }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return capture.contains(QStringLiteral("[Latency] All tests completed")); }, kPatience));
    capture.clear();
    click(QStringLiteral("availabilityButton"));
    ASSERT_TRUE(noticeSeen(QStringLiteral("可用性检测完成")));
    const int japan = rowOf(QStringLiteral("日本 01"));
    ASSERT_GE(japan, 0);
    EXPECT_EQ(shell()->locationPage()->rows()[japan].toMap().value(QStringLiteral("dot")),
              QStringLiteral("ok"));
    QQuickItem* dot = item(QStringLiteral("availabilityDot%1").arg(japan));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(QStringLiteral("#4CAF50")));
    click(QStringLiteral("locationRow%1").arg(japan));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() == nullptr; }, kPatience));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("[Node Selection] VPN connected, switching immediately to: 日本 01")));
    EXPECT_TRUE(noticeSeen(QStringLiteral("日本 01 延迟: ")));
    EXPECT_EQ(text(QStringLiteral("locationName")), QStringLiteral("日本 01"));

    // Disconnect; a choice made now waits for the next connect.
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !connection.isConnected() && !connection.isBusy(); }, kPatience));
    EXPECT_EQ(text(QStringLiteral("downloadRate")), QStringLiteral("--/s"));
    EXPECT_EQ(text(QStringLiteral("connectLabel")), QStringLiteral("00:00"));
    click(QStringLiteral("locationCard"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() != nullptr; }, kPatience));
    const int hongKong = rowOf(QStringLiteral("香港 01"));
    ASSERT_GE(hongKong, 0);
    click(QStringLiteral("locationRow%1").arg(hongKong));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() == nullptr; }, kPatience));
    PreferenceStore& preferences = runtime->context().preferences();
    EXPECT_EQ(preferences.getString(ConnectionController::pendingCountryKey()), QStringLiteral("香港 01"));
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));
    EXPECT_TRUE(noticeSeen(QStringLiteral("已切换至 香港 01 (延迟: ")));
    EXPECT_FALSE(preferences.contains(ConnectionController::pendingTagKey()));
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !connection.isConnected() && !connection.isBusy(); }, kPatience));
}
