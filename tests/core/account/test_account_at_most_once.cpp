// What the route chain does with an account call whose route fails, against the devstack: a call that changes
// something (an order, a registration) is never carried out twice, and moves to the next route only when the
// failure proves that the service never got it; a read moves on after any failure.
#include "devstack/devstack_process.h"

#include "account/account_gateway.h"
#include "account/api_client.h"
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/wait.h"
#include "transport/transport_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kClientLimit = std::chrono::milliseconds(1500);
const char* const kOrderSave = "/api/v1/user/order/save";
const char* const kRegister = "/short/register";

enum class Outcome { Success, TimeOut, ServerError, Other };

// What the caller got: the answer, a receive time-out, the service's 500, or anything else.
Outcome outcomeOf(std::exception_ptr failure) {
    if (!failure)
        return Outcome::Success;
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& error) {
        return error.kind() == TransportError::Kind::ReceiveTimeout ? Outcome::TimeOut : Outcome::Other;
    } catch (const ProxyHttpException& error) {
        return error.status() == 500 ? Outcome::ServerError : Outcome::Other;
    } catch (...) {
        return Outcome::Other;
    }
}

struct Case {
    const char* name;
    const char* stickyFault; // set on the sticky route's listener once the route is in use
    const char* call;        // "order", "register" or "getdns"
    Outcome outcome;
    int handled; // how many times the service acted on the call
};

class AtMostOnceTest : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }
    void TearDown() override { admin("/reset"); }

    static Json admin(const std::string& pathAndQuery, const char* method = "POST") {
        const auto result =
            runTool(QStringLiteral("curl"),
                    {QStringLiteral("-sS"), QStringLiteral("-X"), QString::fromLatin1(method),
                     QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)});
        return Json::parse(result.out, nullptr, false);
    }
    static int handled(const char* path) {
        const Json state = admin("/state", "GET");
        const auto it = state["handled"].find(path);
        return it == state["handled"].end() ? 0 : it->get<int>();
    }
    static Json demo() {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        file.open(QIODevice::ReadOnly);
        return Json::parse(file.readAll().toStdString());
    }

    static DevstackProcess* devstack_;
    QTemporaryDir dir_;
};

DevstackProcess* AtMostOnceTest::devstack_ = nullptr;

TEST_P(AtMostOnceTest, TheCallIsCarriedOutOnceOrReportedAsItStands) {
    const Case& c = GetParam();
    SPX::Options options;
    options.transportTimeout = kClientLimit;
    SPX spx(Settings::fromFile(devstack_->profilePath()),
            std::make_shared<PreferenceStore>(dir_.filePath(QStringLiteral("prefs.ini"))), options);
    ApiClient api(std::make_shared<SpxGateway>(spx), std::make_shared<MemorySecureStore>());
    ASSERT_TRUE(wait(api.refreshDomains()));
    const Json account = demo();
    wait(api.login(QString::fromStdString(account["email"].get<std::string>()),
                   QString::fromStdString(account["password"].get<std::string>())));
    const auto sticky = spx.currentStickyIp();
    ASSERT_TRUE(sticky.has_value());
    ASSERT_FALSE(admin("/faults/" + sticky->toStdString() + "?" + c.stickyFault).is_discarded());
    const std::string call = c.call;
    const char* path = call == "order" ? kOrderSave : call == "register" ? kRegister : "/getdns";
    const int before = handled(path);
    std::exception_ptr failure;
    try {
        if (call == "order") {
            const auto tradeNo = wait(api.saveOrder(QStringLiteral("month_price")));
            EXPECT_TRUE(tradeNo && !tradeNo->isEmpty());
        } else if (call == "register") {
            const QString email = QStringLiteral("once-%1@solvane.test")
                                      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
            wait(api.registerAccount(email, QStringLiteral("correct horse 1"), {}));
        } else {
            EXPECT_TRUE(wait(api.refreshDomains()));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    EXPECT_EQ(outcomeOf(failure), c.outcome);
    // The service counts a request when it acts on it, before any late answer, and the call returns only
    // after every send it made: the counts are complete now.
    EXPECT_EQ(handled(path) - before, c.handled) << path;
    if (c.outcome != Outcome::Success) {
        EXPECT_FALSE(spx.currentStickyIp() == sticky) << "the failed route is no longer the sticky one";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, AtMostOnceTest,
    testing::Values(Case{"OrderAnsweredTooLate", "delay_ms=4000", "order", Outcome::TimeOut, 1},
                    Case{"RegistrationAnsweredTooLate", "delay_ms=4000", "register", Outcome::TimeOut, 1},
                    Case{"OrderMetByAServerError", "status=500", "order", Outcome::ServerError, 0},
                    Case{"OrderOnARefusedStream", "refuse_streams=1", "order", Outcome::Success, 1},
                    Case{"OrderBeyondAGoaway", "goaway_unprocessed=1", "order", Outcome::Success, 1},
                    Case{"AReadAnsweredTooLateMovesOn", "delay_ms=4000", "getdns", Outcome::Success, 2}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
