// The window's desktop switches in the real QML against the devstack and the stand-in core: the account page
// turns the login entry on and off and keeps the other two switches; a window started with "connect on
// launch" connects by itself only when that is on and the VPN guard found nothing, also from the tray; and a
// tunnel lost, restored, and lost for good while the window is hidden is told over the session bus to a
// notification service registered there by the test. Any QML warning fails the run.
#include "window_fixture.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "infra/preference_store.h"
#include "pages/account_page_state.h"
#include "services/desktop_preferences.h"
#include "services/launch_at_login.h"
#include "shell/tray_icon.h"
#include "shell/window_controller.h"

#include "desktop_entry.h"
#include "engine_environment.h"
#include "shown_text.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace solvane;
using namespace solvane::app;
using solvane::test::shownText;
using solvane::test::shownTextUpTo;

namespace {

// org.freedesktop.Notifications on its own connection to the session bus: keeps the summary and body of every
// Notify call and answers it as a notification server does.
class NotificationService : public QDBusVirtualObject {
public:
    static QString name() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    NotificationService()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("notification-service"))) {
        registered_ = bus_.registerVirtualObject(path(), this) && bus_.registerService(name());
    }
    ~NotificationService() override {
        bus_.unregisterService(name());
        bus_.unregisterObject(path());
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    bool isRegistered() const { return registered_; }
    const QStringList& bodies() const { return bodies_; }
    bool received(const QString& body, int patienceMs) const {
        return QTest::qWaitFor([&] { return bodies_.contains(body); }, patienceMs);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != name() || message.member() != QStringLiteral("Notify"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 8 || arguments.at(3).toString().isEmpty())
            return false;
        bodies_.append(arguments.at(4).toString());
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(bodies_.size()))));
        return true;
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
    QStringList bodies_;
};

class LaunchWindowTest : public test::WindowFixture {
protected:
    // Each test starts from the switches' first values, whatever an earlier one left behind.
    void SetUp() override {
        WindowFixture::SetUp();
        PreferenceStore preferences;
        preferences.remove(DesktopPreferences::connectOnLaunchKey());
        preferences.remove(DesktopPreferences::tunnelNotificationsKey());
        LaunchAtLogin().setEnabled(false);
    }

    // The stored login a previous run left behind, in the system's credential store.
    void seedLogin() {
        ClientContext seed({settings, {}, {}});
        test::wait(seed.api().login(demoEmail(), demoPassword()));
    }

    // Toggles a switch of the account page from the keyboard, as the page may need scrolling to show it.
    void toggle(const QString& name) {
        QQuickItem* control = item(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(runtime->window(), Qt::Key_Space);
    }
    bool checked(const QString& name) { return item(name)->property("checked").toBool(); }
};

struct LaunchCase {
    const char* name;
    bool connectOnLaunch;
    bool otherVpnAtFirst; // the guard finds another VPN, the user closes it and retries
    bool inTray;          // started as at login: minimised to the tray
    bool connects;
};

class ConnectOnLaunchTest : public LaunchWindowTest, public testing::WithParamInterface<LaunchCase> {};

} // namespace

TEST_F(LaunchWindowTest, TheAccountSwitchesWriteTheLoginEntryAndKeepTheirPreferences) {
    seedLogin();
    launch();
    settleHome();
    click(QStringLiteral("navIcon0"));
    ASSERT_NE(item(QStringLiteral("accountPage")), nullptr);
    const QStringList switches = {QStringLiteral("launchAtLoginSwitch"),
                                  QStringLiteral("connectOnLaunchSwitch"),
                                  QStringLiteral("tunnelNotificationsSwitch")};
    expectKeyboardReachable(switches);
    EXPECT_FALSE(checked(QStringLiteral("launchAtLoginSwitch")));
    EXPECT_FALSE(checked(QStringLiteral("connectOnLaunchSwitch")));
    EXPECT_TRUE(checked(QStringLiteral("tunnelNotificationsSwitch")));

    // On: the desktop's autostart folder holds an entry that starts this program minimised.
    const LaunchAtLogin entry;
    const QString path = entry.location();
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    toggle(QStringLiteral("launchAtLoginSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, kPatience));
    EXPECT_TRUE(checked(QStringLiteral("launchAtLoginSwitch")));
    const auto read = test::readDesktopEntry(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->firstGroup, QStringLiteral("Desktop Entry"));
    EXPECT_EQ(read->keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_FALSE(read->keys.value(QStringLiteral("Name")).isEmpty());
    const auto arguments = test::execArguments(read->keys.value(QStringLiteral("Exec")));
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments,
              (QStringList{QCoreApplication::applicationFilePath(), LaunchAtLogin::minimizedFlag()}));
    ASSERT_TRUE(QFileInfo(arguments->constFirst()).isExecutable());

    // Off: the entry is gone.
    toggle(QStringLiteral("launchAtLoginSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path); }, kPatience));
    EXPECT_FALSE(checked(QStringLiteral("launchAtLoginSwitch")));

    // The other two go to the preference store, where the next start reads them.
    PreferenceStore& preferences = runtime->context().preferences();
    toggle(QStringLiteral("connectOnLaunchSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked(QStringLiteral("connectOnLaunchSwitch")); }, kPatience));
    EXPECT_EQ(preferences.getInt(DesktopPreferences::connectOnLaunchKey()), 1);
    toggle(QStringLiteral("tunnelNotificationsSwitch"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !checked(QStringLiteral("tunnelNotificationsSwitch")); }, kPatience));
    EXPECT_EQ(preferences.getInt(DesktopPreferences::tunnelNotificationsKey()), 0);
    toggle(QStringLiteral("connectOnLaunchSwitch"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !checked(QStringLiteral("connectOnLaunchSwitch")); }, kPatience));
    EXPECT_EQ(preferences.getInt(DesktopPreferences::connectOnLaunchKey()), 0);
}

// The account page's diagnostics row writes the support archive into the download folder and says where;
// its summary names the engine's state and hides the profile's secrets.
TEST_F(LaunchWindowTest, TheDiagnosticsRowWritesTheArchiveIntoTheDownloadFolder) {
    seedLogin();
    launch();
    settleHome();
    click(QStringLiteral("navIcon0"));
    ASSERT_NE(item(QStringLiteral("accountPage")), nullptr);
    expectKeyboardReachable({QStringLiteral("diagnosticsRow")});
    toggle(QStringLiteral("diagnosticsRow"));
    ASSERT_TRUE(noticeSeen(shownTextUpTo(QStringLiteral("诊断信息已保存：%1"), QStringLiteral("%1"))));

    const QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QStringList archives =
        downloads.entryList({QStringLiteral("solvane-diagnostics-*.zip")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << downloads.path().toStdString();
    const QString archive = downloads.filePath(archives.front());
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions())
        << "readable by the user alone";
    const auto summary = test::runTool(QStringLiteral("unzip"),
                                       {QStringLiteral("-p"), archive, QStringLiteral("summary.txt")});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find("state: Disconnected"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("signing_key: [hidden]"), std::string::npos) << summary.out;
    EXPECT_EQ(summary.out.find(settings.signingKey.toStdString()), std::string::npos);
    EXPECT_EQ(summary.out.find(settings.aesKeySeed.toStdString()), std::string::npos);
}

TEST_P(ConnectOnLaunchTest, ConnectsWithoutAClickOnlyWhenAskedAndNoOtherVpnWasFound) {
    const LaunchCase& launchCase = GetParam();
    seedLogin();
    PreferenceStore().setInt(DesktopPreferences::connectOnLaunchKey(), launchCase.connectOnLaunch ? 1 : 0);
    auto otherVpn = std::make_shared<bool>(launchCase.otherVpnAtFirst);
    desktopTray = true;
    launch(
        [otherVpn] {
            return *otherVpn ? QStringList{QStringLiteral("eth0"), QStringLiteral("wg0")} : QStringList();
        },
        [&launchCase](AppRuntime::Options& options) { options.startMinimized = launchCase.inTray; });
    if (launchCase.otherVpnAtFirst) {
        ASSERT_NE(item(QStringLiteral("messageDialogButton1")), nullptr);
        *otherVpn = false;
        click(QStringLiteral("messageDialogButton1"));
    }
    ASSERT_TRUE(at(Navigator::home()));
    // A window in the tray draws nothing: its dialogs are not waited for.
    if (!launchCase.inTray)
        settleHome();
    ConnectionController& connection = runtime->context().connection();
    const AppDataController& appData = runtime->context().appData();
    if (launchCase.connects) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));
        EXPECT_TRUE(capture.contains(QStringLiteral("[ConnectOnLaunch] connecting")));
        EXPECT_EQ(runtime->window()->isVisible(), !launchCase.inTray) << "a start in the tray stays there";
    } else {
        EXPECT_EQ(connection.state(), ConnectionController::State::Disconnected);
        EXPECT_FALSE(capture.contains(QStringLiteral("[ConnectOnLaunch] connecting")));
    }
    // Either way this run's configuration had arrived and been prepared.
    EXPECT_TRUE(appData.optimizedConfigJson() && !appData.optimizedConfigJson()->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Launches, ConnectOnLaunchTest,
                         testing::Values(LaunchCase{"on", true, false, false, true},
                                         LaunchCase{"inTheTray", true, false, true, true},
                                         LaunchCase{"off", false, false, false, false},
                                         LaunchCase{"onButAnotherVpnFirst", true, true, false, false}),
                         [](const testing::TestParamInfo<LaunchCase>& param) { return param.param.name; });

TEST_F(LaunchWindowTest, ATunnelLostRestoredOrGivenUpWhileHiddenIsToldOverTheSessionBus) {
    NotificationService service;
    ASSERT_TRUE(service.isRegistered()) << QDBusConnection::sessionBus().lastError().message().toStdString();
    // Restarts of the core fail while this file exists.
    QTemporaryDir folder;
    const QString refuseStarts = folder.filePath(QStringLiteral("refuse-starts"));
    variables.set("SOLVANE_ENGINE_FAIL_START_FILE", refuseStarts);
    seedLogin();
    desktopTray = true;
    launch();
    settleHome();
    ConnectionController& connection = runtime->context().connection();
    click(QStringLiteral("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.isConnected(); }, kPatience));
    QQuickWindow* window = runtime->window();

    auto restorations = [this] {
        return capture.lines()
            .filter(QStringLiteral("[Connection] Engine restarted, tunnel restored"))
            .size();
    };
    auto loseAndRestore = [&] {
        const qsizetype before = restorations();
        return test::injectEngineFault("stop_service", kPatience) &&
               QTest::qWaitFor([&] { return restorations() > before && connection.isConnected(); },
                               kPatience);
    };

    // Shown: the engine is lost and restored, and nothing goes to the desktop.
    ASSERT_TRUE(loseAndRestore());

    // Hidden: the drop and the return go to the desktop's notification service.
    window->hide();
    ASSERT_TRUE(test::injectEngineFault("stop_service", kPatience));
    EXPECT_TRUE(service.received(shownText(QStringLiteral("连接意外中断，正在重连…")), kPatience))
        << service.bodies().join(u'|').toStdString();
    EXPECT_TRUE(service.received(shownText(QStringLiteral("连接已恢复")), kPatience))
        << service.bodies().join(u'|').toStdString();
    EXPECT_EQ(service.bodies().size(), 2) << "nothing was told while the window was shown";

    // Turned off: hidden or not, nothing more is told.
    DesktopPreferences(runtime->context().preferences()).setTunnelNotifications(false);
    ASSERT_TRUE(loseAndRestore());
    EXPECT_EQ(service.bodies().size(), 2) << service.bodies().join(u'|').toStdString();

    // On again, and every restart refused: the drop, then the end of the recovery with its reason.
    DesktopPreferences(runtime->context().preferences()).setTunnelNotifications(true);
    ASSERT_TRUE(QFile(refuseStarts).open(QIODevice::WriteOnly));
    ASSERT_TRUE(test::injectEngineFault("stop_service", kPatience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.state() == ConnectionController::State::Failed; },
                                2 * kPatience));
    EXPECT_TRUE(connection.failureReason().startsWith(
        shownTextUpTo(QStringLiteral("连接已断开，自动重连失败：%1"), QStringLiteral("%1"))))
        << connection.failureReason().toStdString();
    EXPECT_TRUE(service.received(connection.failureReason(), kPatience))
        << service.bodies().join(u'|').toStdString();
    EXPECT_EQ(service.bodies(), (QStringList{shownText(QStringLiteral("连接意外中断，正在重连…")),
                                             shownText(QStringLiteral("连接已恢复")),
                                             shownText(QStringLiteral("连接意外中断，正在重连…")),
                                             connection.failureReason()}));
}
