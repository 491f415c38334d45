// A running edge optimisation when the client shuts down or goes away: against the devstack's edges, made
// slow to shake hands (or to drip their answers) so that the run is surely in the middle of its tests, the
// run is cancelled, its callers learn it, and nothing of it logs, reports or stores anything afterwards.
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "devstack/devstack_process.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/pump.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace solvane;

namespace {

constexpr int kSlowHandshakeMs = 1500;

enum class Outcome { Pending, Finished, Cancelled, Failed };

QCoro::Task<> awaitOptimisation(AppDataController* appData, std::shared_ptr<Outcome> outcome) {
    try {
        co_await appData->performCFOptimization();
        *outcome = Outcome::Finished;
    } catch (const OperationCancelled&) {
        *outcome = Outcome::Cancelled;
    } catch (const std::exception&) {
        *outcome = Outcome::Failed;
    }
}

QCoro::Task<> shutDown(ClientContext* context, std::shared_ptr<Outcome> outcome) {
    try {
        co_await context->shutdown();
        *outcome = Outcome::Finished;
    } catch (const std::exception&) {
        *outcome = Outcome::Failed;
    }
}

class CFOptimizationShutdownTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        QStringList slowEdges;
        // The profile's default edge addresses, all answering, all alike slow: the handshakes under way end
        // together, well inside the client's limits.
        for (int i = 1; i <= 16; ++i)
            slowEdges
                << QStringLiteral("--edge")
                << QStringLiteral("127.0.1.%1:refuse=0,stall=0,handshake_ms=%2").arg(i).arg(kSlowHandshakeMs);
        devstack_ = new test::DevstackProcess(slowEdges);
    }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
    }

    void SetUp() override {
        context = std::make_unique<ClientContext>(ClientContext::Options{
            Settings::fromFile(devstack_->profilePath()), folder.filePath(QStringLiteral("prefs.ini")),
            std::make_shared<MemorySecureStore>()});
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto demo = nlohmann::json::parse(file.readAll().toStdString());
        test::wait(context->api().login(QString::fromStdString(demo["email"].get<std::string>()),
                                        QString::fromStdString(demo["password"].get<std::string>())));
        test::wait(context->appData().preloadAll());
        ASSERT_TRUE(context->appData().subscribeData().has_value());
    }
    void TearDown() override {
        context.reset();
        InstanceRegistry::global().clear();
    }

    // Starts an optimisation and returns once it is waiting for the slow handshakes.
    void startOptimisation() {
        context->appData().onCFProgress = [this](const QString& line) { progress.append(line); };
        awaitOptimisation(&context->appData(), outcome);
        ASSERT_TRUE(test::pumpUntil([this] { return capture.contains(QStringLiteral("Stage 2/3: TLS")); }));
        ASSERT_EQ(*outcome, Outcome::Pending);
    }
    // Sets the same behaviour on each of the profile's default edges through the devstack's admin endpoint.
    static void setDefaultEdges(const QString& query) {
        const QString admin = QString::fromStdString(devstack_->profileValue("devstack/admin_url"));
        for (int i = 1; i <= 16; ++i) {
            const auto changed = test::runTool(
                QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("POST"),
                 admin + QStringLiteral("/edges/127.0.1.%1?%2").arg(i).arg(query)});
            ASSERT_EQ(changed.exitCode, 0) << changed.err;
        }
    }
    QStringList optimisationLines() const {
        return capture.linesOf(QStringLiteral("CF IP Optimizer")) +
               capture.linesOf(QStringLiteral("CFOptimization"));
    }
    // Longer than the handshakes under way take, so that anything still running would have moved on.
    static void outlastTheHandshakes() { QTest::qWait(2 * kSlowHandshakeMs); }

    static test::DevstackProcess* devstack_;
    QTemporaryDir folder;
    std::unique_ptr<ClientContext> context;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>(Outcome::Pending);
    QStringList progress;
    LogCapture capture;
};

test::DevstackProcess* CFOptimizationShutdownTest::devstack_ = nullptr;

TEST_F(CFOptimizationShutdownTest, ShutdownCancelsTheRunAndWaitsForItsEnd) {
    startOptimisation();
    const std::string before = context->appData().subscribeData()->dump();

    test::wait(context->shutdown());
    EXPECT_EQ(*outcome, Outcome::Cancelled); // the run ended within shutdown, its caller told why
    const QStringList lines = optimisationLines();
    const QStringList reported = progress;
    outlastTheHandshakes();
    EXPECT_EQ(optimisationLines(), lines);
    EXPECT_EQ(progress, reported);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("Stage 2 complete")) ||
                     line.contains(QStringLiteral("Error")))
            << line.toStdString();
    EXPECT_EQ(context->appData().subscribeData()->dump(), before);
    EXPECT_FALSE(context->appData().optimizedConfigJson().has_value());
    EXPECT_FALSE(context->preferences().getString(QStringLiteral("cf_optimized_ip_port_8443")).has_value());

    // A later call is refused at once instead of starting another run.
    auto later = std::make_shared<Outcome>(Outcome::Pending);
    awaitOptimisation(&context->appData(), later);
    EXPECT_EQ(*later, Outcome::Cancelled);
    EXPECT_EQ(optimisationLines(), lines);
}

TEST_F(CFOptimizationShutdownTest, AContextDestroyedMidRunLeavesTheRunNothingToTouch) {
    startOptimisation();
    context.reset();
    InstanceRegistry::global().clear();
    const QStringList lines = optimisationLines();
    const QStringList reported = progress;

    // The caller is resumed once the tests under way end, after everything it awaited is gone.
    ASSERT_TRUE(test::pumpUntil([this] { return *outcome != Outcome::Pending; }));
    EXPECT_EQ(*outcome, Outcome::Cancelled);
    outlastTheHandshakes();
    EXPECT_EQ(optimisationLines(), lines);
    EXPECT_EQ(progress, reported);
}

TEST_F(CFOptimizationShutdownTest, AQuitDuringADrippingDownloadEndsWithinTwoSeconds) {
    // Answers that come one byte every 4 s keep the read's inactivity limit quiet: only the cancellation of
    // the test under way ends the run in time.
    setDefaultEdges(QStringLiteral("handshake_ms=0&drip_ms=4000"));
    context->appData().onCFProgress = [this](const QString& line) { progress.append(line); };
    awaitOptimisation(&context->appData(), outcome);
    const bool downloading = test::pumpUntil(
        [this] { return capture.contains(QStringLiteral("Stage 3/3: Download Speed Test")); });

    QElapsedTimer clock;
    clock.start();
    auto stopped = std::make_shared<Outcome>(Outcome::Pending);
    shutDown(context.get(), stopped);
    const bool ended = test::pumpUntil([&] { return *stopped != Outcome::Pending; });
    const qint64 elapsed = clock.elapsed();
    setDefaultEdges(QStringLiteral("handshake_ms=%1&drip_ms=0").arg(kSlowHandshakeMs));

    ASSERT_TRUE(downloading);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*stopped, Outcome::Finished);
    EXPECT_LT(elapsed, 2000) << "the quit ends within 2 s";
    EXPECT_EQ(*outcome, Outcome::Cancelled);
    EXPECT_FALSE(context->appData().optimizedConfigJson().has_value());
}

} // namespace
