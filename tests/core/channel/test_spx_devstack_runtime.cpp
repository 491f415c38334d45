// SPX against the devstack with fault switches flipped at run time through its admin endpoint, and the
// public DNS resolver against its DNS-over-HTTPS endpoint.
#include "devstack/devstack_process.h"

#include "channel/secure_proxy.h"
#include "config/settings.h"
#include "dns/public_dns_resolver.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// Takes the list by value so that the coroutine frame owns its own copy, whatever becomes of the
// caller's argument.
QCoro::Task<QStringList> answerLater(QStringList ips) {
    co_return ips;
}

// A DNS server may give a name's addresses in any order.
QStringList sorted(QStringList addresses) {
    addresses.sort();
    return addresses;
}

// One devstack process and one Settings serve the whole suite. Fault switches live in that process
// and would leak from test to test, so TearDown resets them each time.
class SpxRuntimeFaultTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The devstack must be constructed first, because the settings are read from the profile
        // file whose path it supplies.
        devstack_ = new DevstackProcess();
        settings_ = new Settings(Settings::fromFile(devstack_->profilePath()));
    }
    static void TearDownTestSuite() {
        delete settings_;
        delete devstack_;
    }
    void TearDown() override { admin("/reset"); }

    // With -f, curl exits non-zero on an HTTP error status, so a rejected switch fails the test.
    // ASSERT_EQ returns from this helper only; the calling test carries on.
    static void admin(const QString& pathAndQuery) {
        const QString base = QString::fromStdString(devstack_->profileValue("devstack/admin_url"));
        const auto result = runTool("curl", {"-s", "-f", "-X", "POST", base + pathAndQuery});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // An SPX whose sticky pin is 127.0.0.11, detected among the published pins.
    std::unique_ptr<SPX> stickyOnFirstPin() {
        auto spx = std::make_unique<SPX>(*settings_, prefs_);
        spx->setFallbackResolver([]() { return answerLater({"127.0.0.21"}); });
        // The order matters: the fetched domains have to be saved before refreshRoute can detect a
        // route among them.
        const auto getdns = wait(spx->get("/getdns"));
        wait(spx->saveDomainsFromGetdns((*getdns)["domains"]));
        wait(spx->refreshRoute());
        EXPECT_EQ(spx->currentStickyIp(), "127.0.0.11");
        return spx;
    }

    // Host lookups in this resolver always throw, so any address it returns must have come through
    // DNS-over-HTTPS.
    PublicDnsResolver resolver() {
        PublicDnsResolver dns(*settings_);
        dns.setHostLookup([](QString host) -> QCoro::Task<QList<QHostAddress>> { return noAnswer(host); });
        return dns;
    }
    // The unreachable co_return makes this a coroutine: the exception is stored in the task and
    // surfaces when it is awaited, not at the call.
    static QCoro::Task<QList<QHostAddress>> noAnswer(QString host) {
        throw std::runtime_error(QStringLiteral("Failed host lookup: '%1'").arg(host).toStdString());
        co_return {};
    }

    static DevstackProcess* devstack_;
    static Settings* settings_;
    QTemporaryDir dir_;
    // Declared after dir_, whose path its initialiser uses.
    std::shared_ptr<PreferenceStore> prefs_ = std::make_shared<PreferenceStore>(dir_.filePath("prefs.ini"));
};

DevstackProcess* SpxRuntimeFaultTest::devstack_ = nullptr;
Settings* SpxRuntimeFaultTest::settings_ = nullptr;

} // namespace

TEST_F(SpxRuntimeFaultTest, StickyServerErrorOrRefusalMarksTheAddressBadAndMovesOn) {
    struct Case {
        const char* fault;
        const char* line;
    };
    for (const Case& c : {Case{"status=502", "sticky path failed; fallback detect"},
                          Case{"down=1", "sticky path transport error; fallback detect"}}) {
        SCOPED_TRACE(c.fault);
        auto spx = stickyOnFirstPin();
        ASSERT_TRUE(prefs_->contains("spx_persisted_bypass_ip"));
        admin(QStringLiteral("/faults/127.0.0.11?%1").arg(c.fault));
        // Capturing starts after the setup, so only lines from the failing request can match.
        LogCapture capture;
        const auto answer = wait(spx->get("/getdns"));
        ASSERT_TRUE(answer);
        EXPECT_TRUE(capture.linesOf("SPX").contains(c.line));
        EXPECT_TRUE(spx->isBadIp("127.0.0.11"));
        EXPECT_FALSE(spx->isBadIp("127.0.0.12"));
        // The remembered pin went with the sticky one; detection found 127.0.0.12 after its health check.
        EXPECT_EQ(spx->currentStickyIp(), "127.0.0.12");
        admin("/reset");
    }
}

// The providers are asked together and the first answer wins; with the plain DNS server silent, only the
// DoH entry can answer.
TEST_F(SpxRuntimeFaultTest, DohAnswersCnameFirstThenTheFallbackAddresses) {
    admin("/dns?mode=silent");
    admin("/doh?mode=cname");
    auto dns = resolver();
    LogCapture capture;
    EXPECT_EQ(wait(dns.resolve()), (QStringList{"127.0.0.21", "127.0.0.22"}));
    EXPECT_TRUE(capture.linesOf("PublicDNS")
                    .contains(QStringLiteral("Resolved via AliDNS-DoH: %1 -> [127.0.0.21, 127.0.0.22]")
                                  .arg(settings_->fallbackApiHost)));
}

TEST_F(SpxRuntimeFaultTest, DohFailureLinesAndTheWholeChainThroughRealDoh) {
    // Every provider fails: DoH with its status, each plain entry after its time limit.
    admin("/doh?mode=503");
    admin("/dns?mode=silent");
    {
        auto dns = resolver();
        LogCapture capture;
        EXPECT_TRUE(wait(dns.resolve()).isEmpty());
        const QStringList lines = capture.linesOf("PublicDNS");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith("AliDNS-DoH failed: ") && l.contains("DoH returned 503");
        })) << lines.join('\n').toStdString();
        for (const QString entry : {"AliDNS", "114DNS"})
            EXPECT_TRUE(lines.contains(entry + QStringLiteral(" failed: no answer within 3000 ms")))
                << lines.join('\n').toStdString();
    }
    // An empty DoH answer is no addresses, not a failure.
    admin("/doh?mode=empty");
    {
        auto dns = resolver();
        LogCapture capture;
        EXPECT_TRUE(wait(dns.resolve()).isEmpty());
        for (const QString& line : capture.linesOf("PublicDNS"))
            EXPECT_FALSE(line.startsWith("AliDNS-DoH failed")) << line.toStdString();
    }
    // DoH still failing, the plain entries ask the devstack's DNS server (dnsmasq) over UDP and find them.
    admin("/doh?mode=503");
    admin("/dns?mode=normal");
    {
        auto dns = resolver();
        LogCapture capture;
        EXPECT_EQ(sorted(wait(dns.resolve())), (QStringList{"127.0.0.21", "127.0.0.22"}));
        const QStringList lines = capture.linesOf("PublicDNS");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(
                       QStringLiteral("Resolved via AliDNS: %1 -> [").arg(settings_->fallbackApiHost)) ||
                   l.startsWith(
                       QStringLiteral("Resolved via 114DNS: %1 -> [").arg(settings_->fallbackApiHost));
        })) << lines.join('\n').toStdString();
    }
    // Every published pin down: the request reaches a fallback listener found through DNS.
    admin("/reset");
    auto spx = stickyOnFirstPin();
    for (const QString ip : {"127.0.0.11", "127.0.0.12", "127.0.0.13"})
        admin(QStringLiteral("/faults/%1?down=1").arg(ip));
    spx->setFallbackResolver({});
    const auto answer = wait(spx->get("/getdns"));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(spx->stickyPin());
    ASSERT_TRUE(spx->currentPin());
    EXPECT_THAT(spx->currentPin()->ip.toStdString(), testing::AnyOf("127.0.0.21", "127.0.0.22"));
}
