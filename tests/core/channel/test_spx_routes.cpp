/*
 * Checks which address SPX sends a request to: the sticky pin, the remembered pin, a stored pin
 * found by detection, or an address from public DNS. A test sets the status of each address and
 * stores pins, then bootstraps SPX or simply sends a request, which bootstraps first. The scripted
 * client looks up its answer when each request arrives, so changing a map mid-test makes an
 * address fail or recover. Preferences outlive the SPX object, so makeSpx acts like a restart with
 * the stored state kept.
 */
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "scripted_http_client.h"
#include "support/wait.h"
#include "transport/transport_error.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

QCoro::Task<QStringList> answerLater(QStringList answer) {
    co_return answer;
}

// Pins made here differ by IP alone unless a sha is given. The default differs from "sha-default",
// which marks pins built from DNS addresses.
Pin pinAt(const QString& ip, const QString& sha = QStringLiteral("sha-A")) {
    return Pin{ip, QStringLiteral("front.test"), sha};
}

// A scripted account service: each IP has a health status and a status for ordinary requests; an IP with
// status 0 fails in transport. Requests are routed by the pin in force (health checks) or SPX's active pin.
class RouteTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> prefs = std::make_shared<PreferenceStore>(dir.filePath("prefs.ini"));
    std::unique_ptr<SPX> spx;
    std::shared_ptr<ScriptedHttpClient> client;
    // An address with no entry reads as 0 in these maps: a transport failure for the two status
    // maps, no delay for healthDelayMs.
    std::map<QString, int> healthStatus;
    std::map<QString, int> requestStatus;
    std::map<QString, int> healthDelayMs;
    QStringList dnsAnswer;
    QStringList requestIps; // IP of every non-health request, in order
    QStringList requestBases;

    void SetUp() override { makeSpx(); }

    // Replaces SPX and client, so bad-address marks and recorded client requests start over, while
    // prefs, the maps, requestIps and requestBases carry on. Loops over cases must clear those
    // themselves where it matters.
    void makeSpx(SPX::Options options = {}) {
        Settings settings = Settings::defaults();
        settings.frontHost = QStringLiteral("front.test");
        settings.defaultPinSha = QStringLiteral("sha-default");
        spx = std::make_unique<SPX>(settings, prefs, options);
        client = std::make_shared<ScriptedHttpClient>(
            [this](const HttpRequest& request) { return answer(request); });
        // Only health checks are delayed; ordinary requests are answered at once.
        client->delayFor = [this](const HttpRequest& request) {
            return request.pinInForce ? healthDelayMs[request.pinInForce->ip] : 0;
        };
        spx->setClientFactory([this](SPX&) { return client; });
        // Reads dnsAnswer at each lookup, so a test can change what DNS returns after SPX has been
        // built.
        spx->setFallbackResolver([this]() { return answerLater(dnsAnswer); });
    }

    // A request without a pin in force is attributed to SPX's active pin. If there is none, the IP
    // is empty, its status reads as 0 and the request fails in transport. The IP in the answer's
    // data tells the test which address served it.
    HttpResponse answer(const HttpRequest& request) {
        const bool health = request.url.path() == "/pbxproj/healthz" && request.pinInForce;
        const QString ip =
            health ? request.pinInForce->ip : (spx->activePin() ? spx->activePin()->ip : QString());
        const int status = health ? healthStatus[ip] : requestStatus[ip];
        if (!health) {
            requestIps << ip;
            requestBases << request.url.toString(QUrl::RemovePath);
        }
        if (status == 0)
            throw TransportError(TransportError::Kind::ConnectionError, request.url, "connection refused");
        return jsonResponse(status, Json{{"status", status}, {"data", {{"ip", ip.toStdString()}}}});
    }

    // Writes the list SPX loads at bootstrap, so it has to be called before the first bootstrap or
    // request.
    void storePins(const QList<Pin>& pins) {
        QStringList texts;
        for (const auto& p : pins)
            texts << p.toJsonText();
        prefs->setStringList("spx_persisted_pins", texts);
    }

    std::optional<Json> get(const QString& path = "/ck") { return wait(spx->get(path)); }
};

} // namespace

TEST_F(RouteTest, DetectionPicksTheFirstWorkingPinInListOrderEvenWhenALaterOneAnswersSooner) {
    storePins({pinAt("10.0.0.1"), pinAt("10.0.0.2"), pinAt("10.0.0.3")});
    healthStatus = {{"10.0.0.1", 503}, {"10.0.0.2", 200}, {"10.0.0.3", 200}};
    healthDelayMs = {{"10.0.0.2", 300}, {"10.0.0.3", 0}};
    wait(spx->bootstrap());
    ASSERT_TRUE(spx->stickyPin());
    EXPECT_EQ(spx->stickyPin()->ip, "10.0.0.2");
    EXPECT_EQ(Pin::fromJsonText(*prefs->getString("spx_persisted_bypass_ip")), pinAt("10.0.0.2"));
    EXPECT_TRUE(spx->isBadIp("10.0.0.1"));
    EXPECT_FALSE(spx->isBadIp("10.0.0.3"));
}

// A 404 shows that the route itself works, so the pin stays, both in memory and in the
// preferences. Compare the next test, where a 502 drops it.
TEST_F(RouteTest, ClientErrorOnTheStickyRouteReachesTheCallerAndKeepsThePin) {
    storePins({pinAt("10.0.0.1")});
    healthStatus = {{"10.0.0.1", 200}};
    requestStatus = {{"10.0.0.1", 404}};
    try {
        get();
        FAIL();
    } catch (const ProxyHttpException& error) {
        EXPECT_EQ(error.status(), 404);
    }
    ASSERT_TRUE(spx->stickyPin());
    EXPECT_EQ(spx->stickyPin()->ip, "10.0.0.1");
    EXPECT_TRUE(prefs->contains("spx_persisted_bypass_ip"));
}

TEST_F(RouteTest, ServerErrorOrTransportFailureOnStickyMarksItBadAndMovesOnAfterAHealthCheck) {
    for (const int failure : {502, 0}) {
        SCOPED_TRACE(failure);
        prefs->remove("spx_persisted_bypass_ip");
        makeSpx();
        requestIps.clear();
        storePins({pinAt("10.0.0.1"), pinAt("10.0.0.2")});
        healthStatus = {{"10.0.0.1", 200}, {"10.0.0.2", 200}};
        requestStatus = {{"10.0.0.1", failure}, {"10.0.0.2", 200}};
        wait(spx->bootstrap());
        ASSERT_EQ(spx->stickyPin()->ip, "10.0.0.1");
        // Marks where the bootstrap's requests end, so that its health checks are not taken for
        // the one made during the get below.
        const int healthBefore = static_cast<int>(client->requests.size());
        const auto data = get();
        EXPECT_EQ((*data)["ip"], "10.0.0.2");
        EXPECT_EQ(requestIps, (QStringList{"10.0.0.1", "10.0.0.2"}));
        EXPECT_TRUE(spx->isBadIp("10.0.0.1"));
        EXPECT_EQ(spx->stickyPin()->ip, "10.0.0.2");
        // The remembered pin was cleared with the sticky one, so the route came from detection, which sent
        // only after a passing health check of 10.0.0.2.
        qsizetype checkAt = -1;
        qsizetype lastSend = -1;
        for (qsizetype i = healthBefore; i < client->requests.size(); ++i) {
            const auto& r = client->requests[i];
            if (r.pinInForce && r.pinInForce->ip == "10.0.0.2" && checkAt < 0)
                checkAt = i;
            if (!r.pinInForce)
                lastSend = i;
        }
        const bool checkedBeforeSend = checkAt >= 0 && checkAt < lastSend;
        EXPECT_TRUE(checkedBeforeSend);
    }
}

TEST_F(RouteTest, ABadAddressMarkLapsesAfterItsTimeAndTheRouteIsTriedAgain) {
    SPX::Options options;
    // Short enough to wait out below, yet long enough to still hold when the failing request is
    // made.
    options.badIpDuration = std::chrono::milliseconds(2000);
    makeSpx(options);
    storePins({pinAt("10.0.0.1"), pinAt("10.0.0.2")});
    healthStatus = {{"10.0.0.1", 503}, {"10.0.0.2", 200}};
    requestStatus = {{"10.0.0.1", 200}, {"10.0.0.2", 200}};
    wait(spx->bootstrap());
    ASSERT_EQ(spx->stickyPin()->ip, "10.0.0.2");
    ASSERT_TRUE(spx->isBadIp("10.0.0.1"));

    // 10.0.0.1 recovers, 10.0.0.2 fails: while its mark lasts, 10.0.0.1 is not even checked.
    healthStatus["10.0.0.1"] = 200;
    requestStatus["10.0.0.2"] = 0;
    EXPECT_THROW(get(), ServiceUnavailableException);
    EXPECT_FALSE(requestIps.contains("10.0.0.1"));

    // Polls while events are processed and returns as soon as the mark is gone; ten seconds is
    // only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spx->isBadIp("10.0.0.1"); }, 10000)) << "the mark lapsed";
    const auto data = get();
    EXPECT_EQ((*data)["ip"], "10.0.0.1");
    EXPECT_EQ(spx->stickyPin()->ip, "10.0.0.1");
}

TEST_F(RouteTest, RememberedPinIsUsedOnlyAfterAPassingHealthCheck) {
    prefs->setString("spx_persisted_bypass_ip", pinAt("10.0.0.9").toJsonText());
    storePins({pinAt("10.0.0.1")});
    healthStatus = {{"10.0.0.1", 500}, {"10.0.0.9", 200}};
    requestStatus = {{"10.0.0.9", 200}};
    // Bootstrap finds no working stored pin; the first request takes the remembered one.
    const auto data = get();
    EXPECT_EQ((*data)["ip"], "10.0.0.9");
    EXPECT_EQ(spx->stickyPin()->ip, "10.0.0.9");
    const auto& requests = client->requests;
    const auto firstSend =
        std::find_if(requests.begin(), requests.end(), [](const HttpRequest& r) { return !r.pinInForce; });
    const auto check = std::find_if(requests.begin(), requests.end(), [](const HttpRequest& r) {
        return r.pinInForce && r.pinInForce->ip == "10.0.0.9";
    });
    EXPECT_LT(check - requests.begin(), firstSend - requests.begin());
}

TEST_F(RouteTest, FallbackUsesTheFirstPassingDnsAddressWithoutTouchingTheStickyPin) {
    storePins({pinAt("10.0.0.1")});
    healthStatus = {{"10.0.0.1", 503}, {"10.9.0.1", 503}, {"10.9.0.2", 200}};
    requestStatus = {{"10.9.0.2", 200}};
    dnsAnswer = {"10.9.0.1", "10.9.0.2"};
    const auto data = get();
    EXPECT_EQ((*data)["ip"], "10.9.0.2");
    // The URL names the front host, not the IP; the address is found only in the pin.
    EXPECT_EQ(requestBases.last(), "https://front.test:443");
    EXPECT_FALSE(spx->stickyPin());
    // DNS supplies addresses only, so host and sha are taken from the settings. The route hint
    // below still counts the one stored pin, not this fallback.
    EXPECT_EQ(spx->currentPin(), (Pin{"10.9.0.2", "front.test", "sha-default"}));
    EXPECT_FALSE(prefs->contains("spx_persisted_bypass_ip"));
    EXPECT_EQ(spx->routeHint(), "pins(1)");
}

TEST_F(RouteTest, NothingWorkingIsServiceUnavailableAlsoWhenTheFallbackAnswers401) {
    struct Case {
        const char* name;
        QStringList dns;
        int fallbackStatus;
    };
    // The 401 case differs from a client error on the sticky route: here it is not passed on but
    // ends in the same exception as having no address at all.
    for (const Case& c : {Case{"no DNS answer", {}, 200}, Case{"fallback answers 401", {"10.9.0.1"}, 401}}) {
        SCOPED_TRACE(c.name);
        makeSpx();
        healthStatus = {{"10.9.0.1", 200}};
        requestStatus = {{"10.9.0.1", c.fallbackStatus}};
        dnsAnswer = {};
        wait(spx->bootstrap()); // first launch: nothing resolves yet
        dnsAnswer = c.dns;
        try {
            get();
            FAIL();
        } catch (const ServiceUnavailableException& error) {
            EXPECT_EQ(error.message(), "服务暂时不可用，请稍后重试");
        }
        EXPECT_EQ(spx->routeHint(), "none");
    }
}

// With no stored pins, bootstrap itself asks DNS. Unlike a fallback found during a request, the
// address becomes sticky and is remembered, but it is not added to the stored pin list.
TEST_F(RouteTest, FirstLaunchPrimesFromPublicDnsAndRemembersTheWorkingAddress) {
    healthStatus = {{"10.9.0.1", 0}, {"10.9.0.2", 200}};
    dnsAnswer = {"10.9.0.1", "10.9.0.2"};
    LogCapture capture;
    wait(spx->bootstrap());
    EXPECT_EQ(spx->stickyPin(), (Pin{"10.9.0.2", "front.test", "sha-default"}));
    EXPECT_TRUE(prefs->contains("spx_persisted_bypass_ip"));
    EXPECT_FALSE(prefs->contains("spx_persisted_pins"));
    EXPECT_TRUE(capture.linesOf("SPX").contains("fallback DNS prime success -> 10.9.0.2"));
    EXPECT_TRUE(capture.linesOf("SPX").contains("IP 10.9.0.1 health check failed, trying next"));
}

TEST_F(RouteTest, SaveDomainsFromGetdnsDecidesWhetherTheStickyPinSurvives) {
    const Json list = Json::parse(R"([{"ip":"10.0.0.1","host":"front.test","sha":"sha-A"},
                                      {"ip":"10.0.0.2","host":"front.test","sha":"sha-A"}])");
    const Json reordered = Json::array({list[1], list[0]});
    Json changedSha = list;
    changedSha[0]["sha"] = "sha-B";
    // A null logLine means that no particular line is looked for.
    struct Case {
        const char* name;
        Json incoming;
        bool keepsSticky;
        const char* logLine;
    };
    // Order does not count as a change, but a different sha on one entry does, even with the same
    // IPs. In the last case no element has ip, host and sha, so the incoming list is ignored and
    // the old state stays.
    const std::vector<Case> cases = {
        {"same list other order", reordered, true, "pins unchanged, keep sticky"},
        {"changed sha", changedSha, false, "pins updated -> reset sticky"},
        {"no valid pin", Json::parse(R"([{"ip":"1","host":"h"}, 5, "x"])"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as a first launch; makeSpx alone would keep the stored keys.
        for (const char* key : {"spx_persisted_pins", "spx_persisted_bypass_ip"})
            prefs->remove(key);
        makeSpx();
        healthStatus = {{"10.0.0.1", 200}, {"10.0.0.2", 200}};
        wait(spx->saveDomainsFromGetdns(list));
        wait(spx->refreshRoute());
        ASSERT_EQ(spx->stickyPin()->ip, "10.0.0.1");
        LogCapture capture;
        wait(spx->saveDomainsFromGetdns(c.incoming));
        EXPECT_EQ(spx->stickyPin().has_value(), c.keepsSticky);
        EXPECT_EQ(prefs->contains("spx_persisted_bypass_ip"), c.keepsSticky);
        if (c.logLine) {
            EXPECT_TRUE(capture.linesOf("SPX").contains(c.logLine));
        }
    }
}

TEST_F(RouteTest, UnchangedListWithoutStickyPinResetsAndPinsParseLeniently) {
    // Numbers are accepted as text with all digits kept, as the largest unsigned 64-bit value
    // shows. Entries whose sha is absent or null are dropped, which leaves one pin of three.
    const Json list = Json::parse(R"([{"ip":1,"host":"front.test","sha":18446744073709551615},
                                      {"ip":"10.0.0.2","host":"front.test"},
                                      {"ip":"10.0.0.3","host":"front.test","sha":null}])");
    wait(spx->saveDomainsFromGetdns(list));
    ASSERT_EQ(spx->persistedPins().size(), 1);
    EXPECT_EQ(spx->persistedPins().front().ip, "1");
    EXPECT_EQ(spx->persistedPins().front().sha, "18446744073709551615");
    prefs->setString("spx_persisted_bypass_ip", "{}");
    LogCapture capture;
    wait(spx->saveDomainsFromGetdns(list));
    EXPECT_TRUE(capture.linesOf("SPX").contains("sticky IP not in new pins list -> reset sticky"));
    EXPECT_FALSE(prefs->contains("spx_persisted_bypass_ip"));
    // Unparsable stored elements are skipped on load.
    prefs->setStringList("spx_persisted_pins", {"not json", Pin{"10.0.0.4", "front.test", "s"}.toJsonText()});
    makeSpx();
    wait(spx->bootstrap());
    ASSERT_EQ(spx->persistedPins().size(), 1);
    EXPECT_EQ(spx->persistedPins().front().ip, "10.0.0.4");
}

TEST_F(RouteTest, ConcurrentFirstRequestsShareOneBootstrap) {
    storePins({pinAt("10.0.0.1")});
    healthStatus = {{"10.0.0.1", 200}};
    requestStatus = {{"10.0.0.1", 200}};
    // Keeps the bootstrap pending for 100 ms, so that the second request arrives while it is still
    // running.
    healthDelayMs = {{"10.0.0.1", 100}};
    // QCoro tasks start running at the call, so both requests are under way before the first is
    // awaited. SPX is passed as a parameter, which the coroutine frame keeps, rather than
    // captured.
    auto both = [](SPX* proxy) -> QCoro::Task<int> {
        auto a = proxy->get("/a");
        auto b = proxy->get("/b");
        co_await std::move(a);
        co_await std::move(b);
        co_return 0;
    };
    wait(both(spx.get()));
    int checks = 0;
    for (const auto& r : client->requests)
        checks += r.pinInForce ? 1 : 0;
    // A bootstrap per request would have checked the single pin twice.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(requestIps, (QStringList{"10.0.0.1", "10.0.0.1"}));
}
