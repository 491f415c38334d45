// The real QML screens, driven through real input events as a user would, against the devstack and the
// stand-in core: another VPN at launch, and a first launch with a remembered login from home through the
// optimisation dialog, connect, live traffic, a live node switch, the availability test, disconnect, a choice
// made while disconnected and applied at the next connect; the engine lost and restored while connected, and
// a live switch that fails. Any QML warning fails the run.
#include "window_fixture.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "infra/preference_store.h"
#include "pages/choose_location_page_state.h"
#include "pages/home_page_state.h"

#include "shell/tray_icon.h"
#include "shell/window_controller.h"

#include "engine_environment.h"
#include "location_rows.h"
#include "shown_text.h"

#include <QAction>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace solvane;
using namespace solvane::app;
using solvane::test::shownText;
using solvane::test::shownTextUpTo;

namespace {

class WindowTest : public test::WindowFixture {
protected:
    int rowOf(const QString& name) {
        const QList<QVariantMap> rows = test::rowsOf(*shell()->locationPage()->rowModel());
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].value(QStringLiteral("name")) == name)
                return i;
        return -1;
    }

    // The stored login a previous run left behind, in the system's credential store.
    void seedLogin() {
        ClientContext seed({settings, {}, {}});
        test::wait(seed.api().login(demoEmail(), demoPassword()));
    }
};

} // namespace

TEST_F(WindowTest, AnotherVpnAtLaunchShowsTheGuardFirstAndLeavingQuits) {
    launch([] { return QStringList{QStringLiteral("eth0"), QStringLiteral("wg0")}; });
    EXPECT_EQ(text(QStringLiteral("messageDialogText")),
              shownText(QStringLiteral("请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。")));
    EXPECT_EQ(text(QStringLiteral("messageDialogButton1")), shownText(QStringLiteral("我已关闭，重试")));
    EXPECT_EQ(runtime->app().pageKind(), QStringLiteral("SplashPage"));
    expectTabStaysInPopup({QStringLiteral("messageDialogButton0"), QStringLiteral("messageDialogButton1")});
    click(QStringLiteral("messageDialogButton0"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, kPatience));
    EXPECT_EQ(runtime->app().navigator()->location(), Navigator::splash());
    EXPECT_FALSE(capture.contains(QStringLiteral("[Splash] peekAuthData")));
}

TEST_F(WindowTest, FromARememberedLoginToATunnelAndBack) {
    seedLogin();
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
    EXPECT_EQ(text(QStringLiteral("locationName")), shownText(QStringLiteral("智能选择")));
    // Every control of the shell is in the keyboard focus order and has an accessible name.
    expectKeyboardReachable({QStringLiteral("premiumButton"), QStringLiteral("locationCard"),
                             QStringLiteral("connectButton"), QStringLiteral("navIcon0"),
                             QStringLiteral("navIcon1"), QStringLiteral("navIcon2")});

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
    expectKeyboardReachable({QStringLiteral("chooserBack"), QStringLiteral("availabilityButton"),
                             QStringLiteral("searchField"), QStringLiteral("smartChoiceRow"),
                             QStringLiteral("locationRow0"), QStringLiteral("locationRow1")});
    capture.clear();
    click(QStringLiteral("availabilityButton"));
    ASSERT_TRUE(noticeSeen(shownText(QStringLiteral("可用性检测完成"))));
    const int japan = rowOf(QStringLiteral("日本 01"));
    ASSERT_GE(japan, 0);
    EXPECT_EQ(test::rowAt(*shell()->locationPage()->rowModel(), japan).value(QStringLiteral("dot")),
              QStringLiteral("ok"));
    QQuickItem* dot = item(QStringLiteral("availabilityDot%1").arg(japan));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(QStringLiteral("#4CAF50")));
    // Its delay beside the dot, and in what a screen reader says of the row.
    const QString delay = text(QStringLiteral("latencyText%1").arg(japan));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ ms$")).match(delay).hasMatch())
        << delay.toStdString();
    EXPECT_EQ(driver().accessibleDescription(QStringLiteral("locationRow%1").arg(japan)),
              shownText(QStringLiteral("延迟 %1")).arg(delay));

    // A star from the keyboard: the row moves to the favourites at the top with the focus on its star, and
    // back to its place when pressed again.
    const QString star = QStringLiteral("favouriteStar%1").arg(japan);
    const QString othersTitle =
        QStringLiteral("locationSectionTitle_") + shownText(QStringLiteral("全部位置"));
    const QString favouritesTitle =
        QStringLiteral("locationSectionTitle_") + shownText(QStringLiteral("收藏"));
    EXPECT_EQ(test::findShownItem(runtime->window()->contentItem(), othersTitle), nullptr)
        << "no headers before anything is starred";
    EXPECT_EQ(driver().accessibleName(star),
              shownText(QStringLiteral("收藏 %1")).arg(QStringLiteral("日本 01")));
    click(QStringLiteral("searchField"));
    for (int i = 0; i < 60 && driver().focusedName() != star; ++i)
        QTest::keyClick(runtime->window(), Qt::Key_Tab);
    ASSERT_EQ(driver().focusedName(), star) << "the star is in the Tab order";
    QTest::keyClick(runtime->window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("日本 01")) == 0; }, kPatience));
    ASSERT_EQ(driver().focusedName(), QStringLiteral("favouriteStar0")) << "the focus stays on the star";
    EXPECT_EQ(driver().accessibleName(QStringLiteral("favouriteStar0")),
              shownText(QStringLiteral("取消收藏 %1")).arg(QStringLiteral("日本 01")));
    EXPECT_NE(item(favouritesTitle), nullptr);
    EXPECT_NE(item(othersTitle), nullptr);
    EXPECT_EQ(text(QStringLiteral("latencyText0")), delay) << "the moved row keeps its figures";
    QTest::keyClick(runtime->window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("日本 01")) == japan; }, kPatience));
    EXPECT_EQ(driver().focusedName(), star);
    EXPECT_TRUE(driver().gone(favouritesTitle));
    EXPECT_TRUE(driver().gone(othersTitle));
    click(QStringLiteral("locationRow%1").arg(japan));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() == nullptr; }, kPatience));
    EXPECT_TRUE(capture.contains(
        QStringLiteral("[Node Selection] VPN connected, switching immediately to: 日本 01")));
    EXPECT_TRUE(noticeSeen(shownTextUpTo(QStringLiteral("%1 延迟: %2 ms"), QStringLiteral("%2"))
                               .arg(QStringLiteral("日本 01"))));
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
    EXPECT_TRUE(noticeSeen(shownTextUpTo(QStringLiteral("已切换至 %1 (延迟: %2 ms)"), QStringLiteral("%2"))
                               .arg(QStringLiteral("香港 01"))));
    EXPECT_FALSE(preferences.contains(ConnectionController::pendingTagKey()));
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !connection.isConnected() && !connection.isBusy(); }, kPatience));
}

TEST_F(WindowTest, ClosingWhileConnectedHidesTheWindowAndTheTrayDrivesTheTunnel) {
    seedLogin();
    desktopTray = true;
    launch();
    settleHome();
    WindowController* desktop = runtime->windowController();
    ASSERT_NE(desktop, nullptr);
    TrayIcon* tray = desktop->tray();
    ASSERT_NE(tray, nullptr);
    QSignalSpy messages(tray, &TrayIcon::messageShown);
    auto action = [tray](const QString& text) -> QAction* {
        for (QAction* entry : tray->menu().actions())
            if (entry->text() == text)
                return entry;
        return nullptr;
    };
    QQuickWindow* window = runtime->window();
    ConnectionController& connection = runtime->context().connection();
    EXPECT_EQ(tray->toolTip(), shownText(QStringLiteral("SolvaneVPN：未连接")));

    // The tray connects.
    ASSERT_NE(action(shownText(QStringLiteral("连接"))), nullptr);
    action(shownText(QStringLiteral("连接")))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected() && !connection.isBusy(); }, kPatience));
    EXPECT_EQ(tray->toolTip(), shownText(QStringLiteral("SolvaneVPN：已连接")));
    EXPECT_EQ(action(shownText(QStringLiteral("连接"))), nullptr);
    ASSERT_NE(action(shownText(QStringLiteral("断开连接"))), nullptr);

    // Closing hides the window, the tunnel stays, the user is told once.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(connection.isConnected());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][1].toString(),
              shownText(QStringLiteral("窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。")));
    action(shownText(QStringLiteral("显示窗口")))->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(messages.size(), 1) << "told once only";
    EXPECT_EQ(quits, 0);

    // The tray disconnects while the window is hidden.
    action(shownText(QStringLiteral("断开连接")))->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !connection.isConnected() && !connection.isBusy(); }, kPatience));
    EXPECT_EQ(tray->toolTip(), shownText(QStringLiteral("SolvaneVPN：未连接")));
    action(shownText(QStringLiteral("显示窗口")))->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(text(QStringLiteral("connectLabel")), QStringLiteral("00:00"));

    // Closing while disconnected quits, even with a tray.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, kPatience));
}

TEST_F(WindowTest, WithoutATrayClosingWhileConnectedQuitsAndStopsTheEngine) {
    seedLogin();
    desktopTray = false;
    launch();
    settleHome();
    ASSERT_NE(runtime->windowController(), nullptr);
    EXPECT_EQ(runtime->windowController()->tray(), nullptr);
    ConnectionController& connection = runtime->context().connection();
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected() && !connection.isBusy(); }, kPatience));
    runtime->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, kPatience));
    EXPECT_FALSE(connection.isConnected());
}

TEST_F(WindowTest, AnEngineLostWhileConnectedShowsReconnectingAndAFailedSwitchChangesNothing) {
    seedLogin();
    desktopTray = true;
    launch();
    settleHome();
    ConnectionController& connection = runtime->context().connection();
    TrayIcon* tray = runtime->windowController()->tray();
    ASSERT_NE(tray, nullptr);
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));

    // The core stops by itself: the button and the tray say so, and the tunnel comes back by itself (the
    // restarted core answers late, so that "重连中..." stays long enough to be read).
    variables.set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("3000"));
    ASSERT_TRUE(test::injectEngineFault("stop_service", kPatience));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text(QStringLiteral("connectLabel")) == shownText(QStringLiteral("重连中...")); },
        kPatience));
    EXPECT_EQ(tray->toolTip(), shownText(QStringLiteral("SolvaneVPN：连接中断，正在重连")));
    EXPECT_EQ(text(QStringLiteral("downloadRate")), QStringLiteral("--/s"));
    // Closing the window while the tunnel is being restored keeps it: the window goes to the tray.
    QQuickWindow* window = runtime->window();
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(quits, 0);
    for (QAction* entry : tray->menu().actions())
        if (entry->text() == shownText(QStringLiteral("显示窗口")))
            entry->trigger();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));
    EXPECT_EQ(tray->toolTip(), shownText(QStringLiteral("SolvaneVPN：已连接")));
    EXPECT_TRUE(capture.contains(QStringLiteral("[Connection] Engine restarted, tunnel restored")));
    variables.unset("SOLVANE_ENGINE_CONTROL_API_DELAY_MS");

    // A switch the core refuses: the chooser stays open on the running node and says so.
    click(QStringLiteral("locationCard"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() != nullptr; }, kPatience));
    const int japan = rowOf(QStringLiteral("日本 01"));
    ASSERT_GE(japan, 0);
    {
        test::ScopedEnvironment faults;
        faults.set("SOLVANE_ENGINE_FAIL_SELECT_ALL", QStringLiteral("1"));
        click(QStringLiteral("locationRow%1").arg(japan));
        ASSERT_TRUE(noticeSeen(shownTextUpTo(QStringLiteral("切换节点失败: %1"), QStringLiteral("%1"))));
    }
    EXPECT_NE(shell()->locationPage(), nullptr) << "the chooser stays open";
    click(QStringLiteral("chooserBack"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() == nullptr; }, kPatience));
    EXPECT_EQ(text(QStringLiteral("locationName")), shownText(QStringLiteral("智能选择")));
    for (const auto& notice : notices.all())
        EXPECT_FALSE(
            notice.text.contains(shownTextUpTo(QStringLiteral("%1 延迟: %2 ms"), QStringLiteral("%2"))
                                     .arg(QStringLiteral("日本 01"))))
            << "no latency notice replaced it";

    // Two quick taps switch once.
    click(QStringLiteral("locationCard"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() != nullptr; }, kPatience));
    capture.clear();
    ChooseLocationPageState* chooser = shell()->locationPage();
    chooser->selectRow(japan);
    chooser->selectRow(japan);
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->locationPage() == nullptr; }, kPatience));
    EXPECT_EQ(capture.lines()
                  .filter(QStringLiteral("[Node Selection] VPN connected, switching immediately to: 日本 01"))
                  .size(),
              1);
    EXPECT_EQ(text(QStringLiteral("locationName")), QStringLiteral("日本 01"));
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !connection.isConnected() && !connection.isBusy(); }, kPatience));
}
