/*
 * Runs the controller of the account's data against a scripted gateway, so each test decides what
 * the single bootstrap request returns. An answer is queued first, then preloadAll fetches it
 * through the shared ApiClient and replaces the model that the accessors read. The tests cover
 * tolerance of malformed entries, the choice of the current plan, overlapping and failing
 * preloads, and logout. An empty answer and a logout leave different states: empty objects after
 * the first, no values after the second.
 */
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "channel/proxy_http_exception.h"
#include "core/account/scripted_gateway.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "support/wait.h"
#include "utils/lenient_json.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The stray texts, number and null in the lists must be dropped on reading, and plan_id is text
// while the plan ids are numbers.
const char* kPayload = R"({
  "info": {"email": "demo@solvane.test", "plan_id": "3", "expired_at": 1893456000},
  "invite": {"stat": [1, 2, 3], "codes": [{"code": "ABCD"}]},
  "notice": {"content": "维护通知"},
  "servers": [{"name": "东京 01", "tags": ["JP"]}, "junk", 7, {"name": "新加坡 01"}],
  "plans": [{"id": 1, "month_price": 1000}, {"id": 3, "month_price": 3000}, "junk"],
  "subscribe": {"type": "singbox", "data": {"log": {}, "outbounds": [{"tag": "节点选择", "type": "selector"}]}},
  "payment_methods": [{"id": 1, "name": "支付宝"}, null]
})";

class AppDataTest : public testing::Test {
protected:
    // The members are declared in order of use: the client needs the gateway, and the controller
    // needs the client and the folder. Destruction runs in reverse, so the controller goes first.
    std::shared_ptr<test::ScriptedGateway> gateway = std::make_shared<test::ScriptedGateway>();
    ApiClient client{gateway, std::make_shared<MemorySecureStore>()};
    QTemporaryDir folder;
    AppDataController controller{
        client, std::make_shared<PreferenceStore>(folder.filePath(QStringLiteral("prefs.ini"))),
        Settings::defaults()};

    // The answer has to be queued before the preload starts. An empty optional stands for a
    // request that brings no payload.
    void preload(std::optional<Json> answer) {
        gateway->answer(std::move(answer));
        test::wait(controller.preloadAll());
    }
};

TEST_F(AppDataTest, PayloadFillsTheModelWrappedOrNot) {
    // Both forms go through the same controller, so the sizes checked in the second round also
    // show that a preload replaces the lists instead of appending to them.
    for (const bool wrapped : {false, true}) {
        Json payload = Json::parse(kPayload);
        preload(wrapped ? Json{{"data", payload}} : payload);
        EXPECT_EQ((*controller.userInfo())["email"], "demo@solvane.test");
        EXPECT_EQ((*controller.currentPlan())["month_price"], 3000) << "plan_id text 3 matches id 3";
        // Four entries arrive, and "junk" and 7 are dropped, so index 1 is the entry that was
        // fourth.
        ASSERT_EQ(controller.nodes().size(), 2u);
        EXPECT_EQ(controller.nodes()[1]["name"], "新加坡 01");
        EXPECT_EQ(controller.paymentMethods().size(), 1u);
        // ordered_json keeps the keys in the order they arrived, which is what makes a comparison
        // of the dumped text valid.
        EXPECT_EQ(controller.subscribeData()->dump(),
                  R"({"log":{},"outbounds":[{"tag":"节点选择","type":"selector"}]})");
        EXPECT_EQ(controller.nodesList().size(), 2);
        EXPECT_EQ(controller.inviteMap().value(QStringLiteral("codes")).toList().size(), 1);
    }
}

TEST_F(AppDataTest, PlanChoiceMatchesIdsAcrossTypesAndFallsBackToTheFirst) {
    struct Case {
        const char* payload;
        std::optional<qint64> price; // month_price of the chosen plan; none for an empty map
    };
    // Numeric 2 matches the text "2", giving price 2. An unknown, missing or unreadable plan_id
    // selects the first plan, and an empty list gives an empty map. In the last row data is a
    // list, so it is not taken for a wrapper and the top level is read, giving 7.
    const std::vector<Case> cases{
        {R"({"info": {"plan_id": 2}, "plans": [{"id": "1", "month_price": 1}, {"id": "2", "month_price": 2}]})",
         2},
        {R"({"info": {"plan_id": 9}, "plans": [{"id": 1, "month_price": 1}, {"id": 2, "month_price": 2}]})",
         1},
        {R"({"info": {}, "plans": [{"id": 5, "month_price": 5}, {"id": 2, "month_price": 2}]})", 5},
        {R"({"info": {"plan_id": "x"}, "plans": [{"id": 5, "month_price": 5}]})", 5},
        {R"({"info": {"plan_id": 1}, "plans": []})", std::nullopt},
        {R"({"data": [1], "info": {"plan_id": 1}, "plans": [{"id": 1, "month_price": 7}]})", 7},
    };
    for (const auto& c : cases) {
        preload(Json::parse(c.payload));
        const auto price = lenient::intAt(*controller.currentPlan(), "month_price");
        EXPECT_EQ(price, c.price) << c.payload;
    }
}

TEST_F(AppDataTest, NoAnswerGivesEmptyFormsAndTheSummaryLine) {
    // Set beforehand so that the check below shows the preload discarding a configuration built
    // from an earlier subscription.
    controller.setOptimizedConfigJson(QStringLiteral("{}"));
    LogCapture capture;
    preload(std::nullopt);
    // Empty objects, not missing values: the preload did finish, it just had nothing to store.
    EXPECT_EQ(*controller.userInfo(), Json::object());
    EXPECT_EQ(*controller.invite(), Json::object());
    EXPECT_EQ(*controller.notice(), Json::object());
    EXPECT_EQ(*controller.subscribeData(), Json::object());
    EXPECT_EQ(*controller.currentPlan(), Json::object());
    EXPECT_TRUE(controller.nodes().empty());
    EXPECT_TRUE(controller.paymentMethods().empty());
    EXPECT_EQ(controller.optimizedConfigJson(), std::nullopt);
    const auto lines = capture.linesOf(QStringLiteral("AppData"));
    EXPECT_TRUE(lines.contains(QStringLiteral("bootstrap ok: nodes=0 plans=0 subscribeType=null")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Preload complete, CF optimization will be done separately")));
}

TEST_F(AppDataTest, ConcurrentPreloadsShareOneBootstrapRequest) {
    // The delay keeps the first request under way while the second preload is started.
    gateway->answerDelay = 30ms;
    gateway->answer(Json::parse(kPayload));
    QSignalSpy nodesChanged(&controller, &AppDataController::nodesChanged);
    // Both tasks are created before either is awaited, so the second call meets a running request
    // and has to join it.
    auto first = controller.preloadAll();
    auto second = controller.preloadAll();
    test::wait(std::move(first));
    test::wait(std::move(second));
    EXPECT_EQ(gateway->calls.size(), 1);
    EXPECT_EQ(nodesChanged.count(), 1);
    // Once finished, the next preload asks again.
    preload(Json::parse(kPayload));
    EXPECT_EQ(gateway->calls.size(), 2);
}

TEST_F(AppDataTest, FailedBootstrapChangesNothingAndIsNotRemembered) {
    preload(Json::parse(kPayload));
    gateway->fail(ProxyHttpException(500, std::nullopt));
    // Capturing starts after the successful preload, so the first line found belongs to the
    // failing one.
    LogCapture capture;
    EXPECT_THROW(test::wait(controller.preloadAll()), ProxyHttpException);
    EXPECT_EQ(controller.nodes().size(), 2u);
    EXPECT_TRUE(capture.linesOf(QStringLiteral("AppData"))
                    .first()
                    .startsWith(QStringLiteral("AppData preload error: ")));
    // A failure must not be handed to later callers: this preload sends its own request, and its
    // empty list does replace the old nodes.
    preload(Json::parse(R"({"servers": []})"));
    EXPECT_TRUE(controller.nodes().empty());
}

TEST_F(AppDataTest, LogoutClearsTheAccountButKeepsOperatorInfo) {
    // This answer is for the domain refresh; its "o" object is what configInfoMap shows at the
    // end.
    gateway->answerJson(R"({"o": {"m": "https://solvane.test"}, "domains": []})");
    test::wait(client.refreshDomains());
    preload(Json::parse(kPayload));
    controller.setOptimizedConfigJson(QStringLiteral("{\"log\":{}}"));

    // Logout is called on the client, not on the controller, which has to clear itself in
    // response.
    test::wait(client.logout());
    EXPECT_EQ(controller.userInfo(), std::nullopt);
    EXPECT_EQ(controller.invite(), std::nullopt);
    EXPECT_EQ(controller.notice(), std::nullopt);
    EXPECT_EQ(controller.currentPlan(), std::nullopt);
    EXPECT_EQ(controller.subscribeData(), std::nullopt);
    EXPECT_TRUE(controller.nodes().empty());
    EXPECT_TRUE(controller.paymentMethods().empty());
    EXPECT_EQ(controller.optimizedConfigJson(), std::nullopt);
    EXPECT_TRUE(controller.userInfoMap().isEmpty());
    EXPECT_EQ(controller.configInfoMap().value(QStringLiteral("m")).toString(),
              QStringLiteral("https://solvane.test"));
}

} // namespace
