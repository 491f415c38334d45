// The pinned HTTP/2 channel against an account service that answers with hostile data: nested too deeply,
// too large, with pushed streams, closing right behind its answer, or with an absurd clock. The devstack's
// listeners play that peer over real TLS and HTTP/2.
#include "devstack/devstack_process.h"

#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "config/settings.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "support/wait.h"
#include "transport/pinned_h2_http_client.h"
#include "transport/pinned_ip_h2_connection_manager.h"
#include "transport/transport_error.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kListener = QStringLiteral("127.0.0.11");

class HostilePeerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess();
        settings_ = new Settings(Settings::fromFile(devstack_->profilePath()));
        QTemporaryDir dir;
        SPX spx(*settings_, std::make_shared<PreferenceStore>(dir.filePath("p.ini")));
        spx.setFallbackResolver([] { return answerLater({"127.0.0.21"}); });
        const auto answer = wait(spx.get("/getdns"));
        pin_ = new Pin(*Pin::from((*answer)["domains"][0]));
        ASSERT_EQ(pin_->ip, kListener);
    }
    static void TearDownTestSuite() {
        delete pin_;
        delete settings_;
        delete devstack_;
    }
    void TearDown() override { admin("/reset"); }

    static QCoro::Task<QStringList> answerLater(QStringList ips) { co_return ips; }

    // POSTs to the devstack's admin endpoint and returns the answer's body.
    static Json admin(const std::string& pathAndQuery) {
        const auto result =
            runTool(QStringLiteral("curl"),
                    {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                     QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return Json::parse(result.out, nullptr, false);
    }
    static Json setFaults(const std::string& query) { return admin("/faults/127.0.0.11?" + query); }

    // An SPX whose only stored pin is the listener's: its first request makes that pin sticky.
    std::unique_ptr<SPX> spxOnListener() {
        auto prefs =
            std::make_shared<PreferenceStore>(dir_.filePath(QStringLiteral("prefs-%1.ini").arg(++spxCount_)));
        prefs->setStringList(QStringLiteral("spx_persisted_pins"), {pin_->toJsonText()});
        auto spx = std::make_unique<SPX>(*settings_, prefs);
        spx->setFallbackResolver([] { return answerLater({}); });
        return spx;
    }

    static std::shared_ptr<PinnedIpH2ConnectionManager> makePool() {
        PinSource source{[] { return std::optional<Pin>(*pin_); }, [] { return std::optional<Pin>(); }};
        return std::make_shared<PinnedIpH2ConnectionManager>(source,
                                                             pinnedTlsSettings(settings_->extraCaBundle));
    }

    static HttpRequest healthz() {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://") + settings_->frontHost + "/pbxproj/healthz");
        return request;
    }

    static DevstackProcess* devstack_;
    static Settings* settings_;
    static Pin* pin_;
    QTemporaryDir dir_;
    int spxCount_ = 0;
};

DevstackProcess* HostilePeerTest::devstack_ = nullptr;
Settings* HostilePeerTest::settings_ = nullptr;
Pin* HostilePeerTest::pin_ = nullptr;

} // namespace

TEST_F(HostilePeerTest, ADeeplyNestedAnswerIsRefusedLikeAMalformedOneAndTheRouteStays) {
    // 100,000 nested arrays: several times what overflows the stack of a recursive copy or dump.
    struct Case {
        const char* faults;
        bool sealed;
    };
    for (const Case& c : {Case{"nested_depth=100000", true}, Case{"nested_depth=100000&plain=1", false}}) {
        SCOPED_TRACE(c.faults);
        ASSERT_EQ(setFaults(c.faults)["nested_depth"], 100000);
        LogCapture capture;
        auto spx = spxOnListener();
        const auto answer = wait(spx->get("/getdns"));
        if (c.sealed) {
            // An envelope that does not open into JSON is passed on raw, as for any malformed plaintext.
            EXPECT_TRUE(capture.linesOf("SPX").contains(
                "response decrypt failed: plaintext is not JSON; fallback raw"));
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->contains("iv"));
        } else {
            EXPECT_FALSE(answer);
        }
        EXPECT_EQ(spx->currentStickyIp(), kListener);
        admin("/reset");
    }
}

TEST_F(HostilePeerTest, AnOversizedBodyFailsItsRequestAndTheConnectionServesTheNext) {
    setFaults("oversize_kb=256");
    auto pool = makePool();
    PinnedH2HttpClient client(pool);
    HttpRequest request = healthz();
    request.maxResponseBytes = 64 * 1024;
    try {
        wait(client.send(request));
        ADD_FAILURE() << "a 256 KiB body passed a 64 KiB limit";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::BadResponse);
        EXPECT_EQ(error.message(), "The response body exceeds 65536 bytes");
    }
    // Within the limit (the default is generous), and on the same connection.
    const HttpResponse whole = wait(client.send(healthz()));
    EXPECT_EQ(whole.status, 200);
    ASSERT_TRUE(whole.body && whole.body->is_object())
        << (whole.body ? whole.body->dump().substr(0, 200) : "none");
    EXPECT_EQ((*whole.body)["data"]["pad"].get<std::string>().size(), 256u * 1024);
    admin("/reset");
    EXPECT_EQ(wait(client.send(healthz())).status, 200);
    EXPECT_EQ(pool->connectCount(), 1);
}

TEST_F(HostilePeerTest, TheClientDisablesServerPush) {
    setFaults("push=1");
    PinnedH2HttpClient client(makePool());
    const HttpResponse response = wait(client.send(healthz()));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body->contains("ts"));
    EXPECT_EQ(setFaults("push=1")["pushes_sent"], 0);
}

TEST_F(HostilePeerTest, AnAnswerFollowedAtOnceByGoawayAndCloseIsDelivered) {
    setFaults("close_after_answer=1");
    auto pool = makePool();
    PinnedH2HttpClient client(pool);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const HttpResponse response = wait(client.send(healthz()));
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body && response.body->contains("ts"));
    }
    EXPECT_EQ(pool->connectCount(), 5);

    // Through the channel: the answered request is not sent again elsewhere and the route stays good.
    auto spx = spxOnListener();
    for (int i = 0; i < 3; ++i) {
        const auto answer = wait(spx->get("/getdns"));
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["domains"].size(), 3u);
        EXPECT_EQ(spx->currentStickyIp(), kListener);
        EXPECT_FALSE(spx->isBadIp(kListener));
    }
}

TEST_F(HostilePeerTest, AServiceClockInTheNextCenturyIsIgnored) {
    setFaults("skew_sec=5000000000");
    LogCapture capture;
    auto spx = spxOnListener();
    try {
        wait(spx->get("/getdns"));
        ADD_FAILURE() << "expected 498";
    } catch (const ProxyHttpException& error) {
        EXPECT_EQ(error.status(), 498);
    }
    EXPECT_EQ(spx->skewSec(), 0);
    for (const char* source : {"body.server_time", "x-server-time", "date"})
        EXPECT_TRUE(capture.linesOf("SPX").contains(
            QStringLiteral("ignoring implausible server time from %1").arg(QLatin1String(source))))
            << source;
}
