// SPX and its pinned HTTP/2 transport against the devstack's account service: real TLS, real HTTP/2, the
// listeners' own keys and fault switches.
#include "devstack/devstack_process.h"

#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "config/settings.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "support/wait.h"
#include "transport/h2_connection.h"
#include "transport/pinned_h2_http_client.h"
#include "transport/pinned_ip_h2_connection_manager.h"
#include "transport/transport_error.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kAuth = QStringLiteral("Bearer devstack-auth-4f1e2d3c");

// 127.0.0.11 runs its clock 1000 s ahead, 127.0.0.12 offers only HTTP/1.1, 127.0.0.13 presents a
// CA-signed certificate whose key matches no pin; the fallback listener 127.0.0.22 answers 3 s late.
class SpxDevstackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess({"--fault", "127.0.0.11:skew_sec=1000", "--fault",
                                         "127.0.0.12:http1=1", "--fault", "127.0.0.13:rogue_cert=1",
                                         "--fault", "127.0.0.22:delay_ms=3000"});
        settings_ = new Settings(Settings::fromFile(devstack_->profilePath()));
        // The published pins, fetched once through the fallback listener.
        QTemporaryDir dir;
        SPX spx(*settings_, std::make_shared<PreferenceStore>(dir.filePath("p.ini")));
        spx.setFallbackResolver(resolveTo({"127.0.0.21"}));
        const auto answer = wait(spx.get("/getdns"));
        pins_ = new Json((*answer)["domains"]);
    }
    static void TearDownTestSuite() {
        delete pins_;
        delete settings_;
        delete devstack_;
    }

    static SPX::FallbackResolver resolveTo(QStringList ips) {
        return [ips]() { return answerLater(ips); };
    }
    static QCoro::Task<QStringList> answerLater(QStringList ips) { co_return ips; }

    static Pin publishedPin(int index) { return *Pin::from((*pins_)[static_cast<size_t>(index)]); }

    std::unique_ptr<PinnedIpH2ConnectionManager>
    makePool(std::optional<Pin> inForce, std::chrono::milliseconds idle = std::chrono::seconds(15)) {
        PinSource source{[inForce] { return inForce; }, [] { return std::optional<Pin>(); }};
        return std::make_unique<PinnedIpH2ConnectionManager>(
            source, pinnedTlsSettings(settings_->extraCaBundle), idle);
    }

    static HttpRequest healthz(const QString& base, std::optional<Pin> pin = std::nullopt) {
        HttpRequest request;
        request.url = QUrl(base + "/pbxproj/healthz");
        request.pinInForce = std::move(pin);
        return request;
    }

    static std::exception_ptr failureOf(PinnedH2HttpClient& client, HttpRequest request) {
        try {
            wait(client.send(std::move(request)));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    QString front() const { return QStringLiteral("https://") + settings_->frontHost; }

    static DevstackProcess* devstack_;
    static Settings* settings_;
    static Json* pins_;
    QTemporaryDir dir_;
};

DevstackProcess* SpxDevstackTest::devstack_ = nullptr;
Settings* SpxDevstackTest::settings_ = nullptr;
Json* SpxDevstackTest::pins_ = nullptr;

template <class Condition> bool pollUntil(Condition condition, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

TEST_F(SpxDevstackTest, PublishedPinsAreThreeListenersOfTheFrontHost) {
    ASSERT_TRUE(pins_->is_array());
    ASSERT_EQ(pins_->size(), 3u);
    EXPECT_EQ(publishedPin(0).ip, "127.0.0.11");
    EXPECT_EQ(publishedPin(0).host, settings_->frontHost);
}

TEST_F(SpxDevstackTest,
       UntrustedCertificateWhoseKeyMatchesThePinIsAcceptedAndConcurrentRequestsShareOneConnection) {
    auto pool = std::shared_ptr<PinnedIpH2ConnectionManager>(makePool(publishedPin(0)));
    PinnedH2HttpClient client(pool);
    auto both = [](PinnedH2HttpClient* c, HttpRequest a, HttpRequest b) -> QCoro::Task<std::pair<int, int>> {
        auto first = c->send(std::move(a));
        auto second = c->send(std::move(b));
        const auto r1 = co_await std::move(first);
        const auto r2 = co_await std::move(second);
        co_return std::pair<int, int>(r1.status, r2.status);
    };
    // ":443" and no port name the same connection.
    const auto [s1, s2] = wait(both(&client, healthz(front()), healthz(front() + ":443")));
    EXPECT_EQ(s1, 200);
    EXPECT_EQ(s2, 200);
    EXPECT_EQ(pool->connectCount(), 1);
    EXPECT_EQ(pool->cacheKeyFor(QUrl(front() + "/x"), publishedPin(0)),
              pool->cacheKeyFor(QUrl(front() + ":443/x"), publishedPin(0)));
    EXPECT_EQ(pool->cacheKeyFor(QUrl(front() + "/x"), publishedPin(0)),
              QStringLiteral("https://%1:443@127.0.0.11#%2").arg(settings_->frontHost, publishedPin(0).sha));
}

TEST_F(SpxDevstackTest, CertificateFailuresAndMissingHttp2AreRefused) {
    struct Case {
        const char* name;
        Pin pin;
        TransportError::Kind kind;
        const char* message;
    };
    Pin wrongKey = publishedPin(0);
    wrongKey.sha = publishedPin(1).sha;
    const std::vector<Case> cases = {
        {"trusted chain, other key", publishedPin(2), TransportError::Kind::BadCertificate,
         "The certificate of the response is not approved."},
        {"untrusted chain, other key", wrongKey, TransportError::Kind::Other, nullptr},
        {"HTTP/1.1 only", publishedPin(1), TransportError::Kind::Other, "h2 protocol not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = std::shared_ptr<PinnedIpH2ConnectionManager>(makePool(c.pin));
        PinnedH2HttpClient client(pool);
        const auto error = failureOf(client, healthz(front()));
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError& transport) {
            EXPECT_EQ(transport.kind(), c.kind) << transport.message().toStdString();
            if (c.message) {
                EXPECT_EQ(transport.message(), c.message);
            }
            if (std::string(c.name) == "HTTP/1.1 only") {
                EXPECT_THROW(std::rethrow_exception(transport.inner()), H2NotSupportedError);
            }
            if (std::string(c.name) == "untrusted chain, other key") {
                EXPECT_THROW(std::rethrow_exception(transport.inner()), TlsHandshakeError);
            }
        }
    }
}

TEST_F(SpxDevstackTest, ALateAnswerIsAReceiveTimeoutAndTheNextRequestGetsAFreshConnection) {
    const Pin slow{"127.0.0.22", settings_->frontHost, settings_->defaultPinSha};
    auto pool = std::shared_ptr<PinnedIpH2ConnectionManager>(makePool(slow));
    PinnedH2HttpClient client(pool);
    HttpRequest request = healthz(front());
    request.receiveTimeout = std::chrono::milliseconds(500);
    const auto error = failureOf(client, request);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        EXPECT_EQ(transport.kind(), TransportError::Kind::ReceiveTimeout);
    }
    // A connection that did not answer in time is not handed out again.
    EXPECT_EQ(pool->connectionCount(), 0u);
    EXPECT_EQ(wait(client.send(healthz(front()))).status, 200);
    EXPECT_EQ(pool->connectCount(), 2);
}

TEST_F(SpxDevstackTest, PinsOfOneAddressWithDifferentKeysAreCheckedOnTheirOwnConnections) {
    const Pin right = publishedPin(0);
    Pin wrong = right;
    wrong.sha = publishedPin(1).sha;
    auto pool = std::shared_ptr<PinnedIpH2ConnectionManager>(makePool(std::nullopt));
    PinnedH2HttpClient client(pool);
    EXPECT_EQ(wait(client.send(healthz(front(), right))).status, 200);
    EXPECT_TRUE(failureOf(client, healthz(front(), wrong)))
        << "a pin with another key reused an approved connection";
    EXPECT_EQ(wait(client.send(healthz(front(), right))).status, 200);
    EXPECT_NE(pool->cacheKeyFor(QUrl(front()), right), pool->cacheKeyFor(QUrl(front()), wrong));
}

TEST_F(SpxDevstackTest, ARequestTimesOutWithItsOwnLimitWhileAThousandOthersWaitOnItsConnection) {
    const Pin slow{"127.0.0.22", settings_->frontHost, settings_->defaultPinSha};
    auto pool = std::shared_ptr<PinnedIpH2ConnectionManager>(makePool(slow));
    PinnedH2HttpClient client(pool);
    HttpRequest patient = healthz(front());
    patient.sendTimeout = std::chrono::seconds(120);
    patient.receiveTimeout = std::chrono::seconds(120);
    std::vector<QCoro::Task<HttpResponse>> crowd;
    for (int i = 0; i < 1000; ++i)
        crowd.push_back(client.send(patient));

    HttpRequest hasty = healthz(front());
    hasty.receiveTimeout = std::chrono::milliseconds(300);
    const auto error = failureOf(client, hasty);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        EXPECT_EQ(transport.kind(), TransportError::Kind::ReceiveTimeout)
            << transport.message().toStdString();
    }
    EXPECT_TRUE(std::none_of(crowd.begin(), crowd.end(), [](const auto& task) { return task.isReady(); }))
        << "the listener answers 3 s late: nobody else had an answer yet";

    auto all = [](std::vector<QCoro::Task<HttpResponse>> tasks) -> QCoro::Task<int> {
        int ok = 0;
        for (auto& task : tasks)
            ok += (co_await std::move(task)).status == 200 ? 1 : 0;
        co_return ok;
    };
    EXPECT_EQ(wait(all(std::move(crowd))), 1000);
    EXPECT_EQ(pool->connectCount(), 1);
}

TEST_F(SpxDevstackTest, AMovedPinUsesANewConnectionAndTheOldOneClosesWhenIdle) {
    std::optional<Pin> inForce = publishedPin(0);
    PinSource source{[&inForce] { return inForce; }, [] { return std::optional<Pin>(); }};
    auto pool = std::make_shared<PinnedIpH2ConnectionManager>(
        source, pinnedTlsSettings(settings_->extraCaBundle), std::chrono::milliseconds(400));
    PinnedH2HttpClient client(pool);
    EXPECT_EQ(wait(client.send(healthz(front()))).status, 200);
    inForce = Pin{"127.0.0.21", settings_->frontHost, settings_->defaultPinSha};
    EXPECT_EQ(wait(client.send(healthz(front()))).status, 200);
    EXPECT_EQ(pool->connectCount(), 2);
    EXPECT_TRUE(pollUntil([&] { return pool->connectionCount() == 0; }));
    // A later request connects afresh.
    EXPECT_EQ(wait(client.send(healthz(front()))).status, 200);
    EXPECT_EQ(pool->connectCount(), 3);
}

TEST_F(SpxDevstackTest, LoginStyleFlowDetectsPinsCorrectsTheClockAndNeverLogsSecrets) {
    LogCapture capture;
    auto prefs = std::make_shared<PreferenceStore>(dir_.filePath("prefs.ini"));
    SPX spx(*settings_, prefs);
    spx.setAuth(kAuth);
    spx.setFallbackResolver(resolveTo({"127.0.0.99", "127.0.0.21"}));

    // First launch: the fallback address that passes its health check becomes sticky.
    const auto getdns = wait(spx.get("getdns"));
    ASSERT_TRUE(getdns);
    EXPECT_EQ(spx.currentStickyIp(), "127.0.0.21");
    wait(spx.saveDomainsFromGetdns((*getdns)["domains"]));
    EXPECT_FALSE(spx.stickyPin());

    // Detection over the published pins: .12 (HTTP/1.1) and .13 (rogue key) fail, .11 wins.
    wait(spx.refreshRoute());
    EXPECT_EQ(spx.currentStickyIp(), "127.0.0.11");
    EXPECT_TRUE(spx.isBadIp("127.0.0.12"));
    EXPECT_TRUE(spx.isBadIp("127.0.0.13"));

    // .11 runs 1000 s ahead: the first signed request meets 498, takes the server time and succeeds.
    const auto again = wait(spx.get("/getdns"));
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["domains"].size(), 3u);
    EXPECT_NEAR(static_cast<double>(spx.skewSec()), 1000.0, 5.0);
    EXPECT_TRUE(capture.contains("498: skew set from body.server_time"));

    // A 404 on the sticky route reaches the caller and keeps the pin.
    try {
        wait(spx.get("/no-such-endpoint"));
        ADD_FAILURE() << "expected 404";
    } catch (const ProxyHttpException& error) {
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_EQ(spx.currentStickyIp(), "127.0.0.11");

    const QStringList lines = capture.lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& secret :
         {kAuth, QStringLiteral("devstack-auth-4f1e2d3c"), settings_->signingKey, settings_->aesKeySeed}) {
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}
