// SPX's route chain against a devstack whose published listeners all fail: 127.0.0.11 answers 502,
// 127.0.0.12 refuses connections and 127.0.0.13 presents a key that matches no pin. Only the fallback
// listeners (the default pin) answer.
#include "devstack/devstack_process.h"

#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "config/settings.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

QCoro::Task<QStringList> answerLater(QStringList ips) {
    co_return ips;
}

class SpxFallbackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess({"--fault", "127.0.0.11:status=502", "--fault", "127.0.0.12:down=1",
                                         "--fault", "127.0.0.13:rogue_cert=1"});
        settings_ = new Settings(Settings::fromFile(devstack_->profilePath()));
    }
    static void TearDownTestSuite() {
        delete settings_;
        delete devstack_;
    }

    // An SPX that has stored the published pins (fetched through a fallback listener) and found none working.
    std::unique_ptr<SPX> spxWithFailingPins() {
        auto spx = std::make_unique<SPX>(*settings_, prefs_);
        spx->setFallbackResolver([this]() { return answerLater(dns_); });
        dns_ = {"127.0.0.21"};
        const auto getdns = wait(spx->get("/getdns"));
        EXPECT_TRUE(getdns && (*getdns)["domains"].size() == 3u);
        wait(spx->saveDomainsFromGetdns((*getdns)["domains"]));
        wait(spx->refreshRoute());
        EXPECT_FALSE(spx->stickyPin());
        return spx;
    }

    static DevstackProcess* devstack_;
    static Settings* settings_;
    QTemporaryDir dir_;
    std::shared_ptr<PreferenceStore> prefs_ = std::make_shared<PreferenceStore>(dir_.filePath("prefs.ini"));
    QStringList dns_;
};

DevstackProcess* SpxFallbackTest::devstack_ = nullptr;
Settings* SpxFallbackTest::settings_ = nullptr;

} // namespace

TEST_F(SpxFallbackTest, EveryPinFailingLeadsToAFallbackAddressWithoutTouchingTheStickyPin) {
    auto spx = spxWithFailingPins();
    for (const QString ip : {"127.0.0.11", "127.0.0.12", "127.0.0.13"})
        EXPECT_TRUE(spx->isBadIp(ip)) << ip.toStdString();
    dns_ = {"127.0.0.99", "127.0.0.22"};
    LogCapture capture;
    const auto answer = wait(spx->get("/getdns"));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["domains"].size(), 3u);
    EXPECT_FALSE(spx->stickyPin());
    EXPECT_FALSE(prefs_->contains("spx_persisted_bypass_ip"));
    ASSERT_TRUE(spx->currentPin());
    EXPECT_EQ(spx->currentPin()->ip, "127.0.0.22");
    EXPECT_EQ(spx->routeHint(), "pins(3)");
    EXPECT_TRUE(capture.linesOf("SPX").contains("fallback IP 127.0.0.22 works"));
    EXPECT_TRUE(capture.linesOf("SPX").contains(
        QStringLiteral("GET https://%1:443/pbxproj/getdns -> 200").arg(settings_->frontHost)));
}

TEST_F(SpxFallbackTest, NothingWorkingIsServiceUnavailable) {
    auto spx = spxWithFailingPins();
    dns_ = {"127.0.0.99"};
    try {
        wait(spx->get("/getdns"));
        FAIL() << "expected ServiceUnavailableException";
    } catch (const ServiceUnavailableException& error) {
        EXPECT_EQ(error.message(), "服务暂时不可用，请稍后重试");
    }
}
