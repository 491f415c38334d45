// The home page's texts over a real connection: the shared ConnectionController starting and stopping the
// stand-in core, the busy texts on the way, the counter, and traffic rates from the core's status stream
// while bytes flow through its local proxy.
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "core/account/scripted_gateway.h"
#include "devstack/devstack_process.h"
#include "engine_control/singbox_service_adapter.h"
#include "engine_environment.h"
#include "pages/home_page_state.h"
#include "scripted_http_server.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "support/wait.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::app;
using namespace std::chrono_literals;
using solvane::test::EngineEnvironment;
using solvane::test::ScriptedHttpServer;

namespace {

constexpr int kPatience = 30000;

class HomePageConnectedTest : public testing::Test {
protected:
    void SetUp() override {
        environment.installLibrary();
        // The delay test goes to the local upstream, so it needs no outside host.
        environment.settings.delayTestUrl =
            QStringLiteral("http://127.0.0.1:%1/generate_204").arg(upstream.port());
        environment.registerForAdapter();
        // mixedPort is kept in a member because curl later uses it as its proxy.
        appData.setOptimizedConfigJson(test::engineConfig(mixedPort, test::freePort()));
    }
    void TearDown() override {
        // A failed assert can leave the connection up, so this waits until the shutdown has ended.
        test::wait(controller.shutdown());
        EngineEnvironment::unregisterFromAdapter();
    }

    // Members are built in this order and destroyed in reverse. Later ones are given earlier ones,
    // appData to the controller and both to the page, so the order must stay.
    EngineEnvironment environment;
    // Answers every request with 64 KB, so a fetch through the proxy moves measurable traffic.
    ScriptedHttpServer upstream{[](const auto&) {
        return ScriptedHttpServer::Response{200, QByteArray(64 * 1024, 'x')};
    }};
    std::shared_ptr<test::ScriptedGateway> gateway = std::make_shared<test::ScriptedGateway>();
    ApiClient api{gateway, environment.secureStore};
    AppDataController appData{api, environment.preferences, environment.settings};
    ConnectionController controller{appData, environment.preferences, ConnectionTiming{50ms, 20ms, 30, 20}};
    quint16 mixedPort = test::freePort();
    Navigator navigator;
    Notifier notifier;
    DialogService dialogs;
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    HomePageState page{
        appData, controller, {navigator, notifier, dialogs, links, clipboard}, VpnServer::smartChoice()};
};

TEST_F(HomePageConnectedTest, BusyTextsTheCounterAndTrafficRatesFollowTheConnection) {
    QStringList busyTexts;
    QObject::connect(&page, &HomePageState::connectionChanged, [&] {
        // The signal can come several times with the same text. Empty texts and repeats are
        // dropped, so A, A, empty, B is recorded as A, B.
        if (!page.busyText().isEmpty() && (busyTexts.isEmpty() || busyTexts.constLast() != page.busyText()))
            busyTexts.append(page.busyText());
    });

    controller.toggleConnection();
    // Checked with no event loop in between, so toggleConnection has to set the busy state before
    // it returns.
    EXPECT_TRUE(page.isBusy());
    EXPECT_EQ(page.busyText(), QStringLiteral("启动中..."));
    EXPECT_EQ(page.connectLabel(), QStringLiteral("00:00"));
    EXPECT_EQ(page.downloadText(), QStringLiteral("--/s"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return page.isConnected() && !page.isBusy(); }, kPatience));
    EXPECT_EQ(page.busyText(), QString());
    // This exact text stands for about a second, much longer than the interval at which qWaitFor
    // polls.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return page.connectLabel() == QStringLiteral("00:01"); }, kPatience));

    // Bytes through the local proxy show up as a rate with its unit.
    bool moving = false;
    for (int i = 0; i < 40 && !moving; ++i) {
        test::runTool(QStringLiteral("curl"),
                      {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("--max-time"), QStringLiteral("5"), QStringLiteral("--proxy"),
                       QStringLiteral("http://127.0.0.1:%1").arg(mixedPort),
                       QStringLiteral("http://127.0.0.1:%1/").arg(upstream.port())});
        // Runs the event loop so that status updates can reach the page before the rate is read.
        QTest::qWait(300);
        // The placeholder and a zero rate both mean that no traffic has been seen yet, so another
        // fetch follows, up to 40 in all.
        moving =
            page.downloadText() != QStringLiteral("--/s") && page.downloadText() != QStringLiteral("0 B/s");
    }
    EXPECT_TRUE(moving) << page.downloadText().toStdString();
    EXPECT_TRUE(page.downloadText().endsWith(QStringLiteral("/s")));
    EXPECT_TRUE(page.uploadText().endsWith(QStringLiteral("/s")));
    // Upload only has to leave the placeholder: the requests are small, so a rate of zero passes.
    EXPECT_NE(page.uploadText(), QStringLiteral("--/s"));

    controller.toggleConnection();
    // Both conditions are needed, because the page can be disconnected and still busy stopping.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page.isConnected() && !page.isBusy(); }, kPatience));
    EXPECT_EQ(page.downloadText(), QStringLiteral("--/s"));
    EXPECT_EQ(page.uploadText(), QStringLiteral("--/s"));
    EXPECT_EQ(page.connectLabel(), QStringLiteral("00:00"));
    EXPECT_EQ(page.busyText(), QString());
    // The stop reads "停止中..." to its end, also once the tunnel is down and the engine still stopping.
    EXPECT_EQ(busyTexts, (QStringList{QStringLiteral("启动中..."), QStringLiteral("停止中...")}));
}

} // namespace
