// SingBoxServiceAdapter before any service exists: registration on first use and pass-through of errors.
#include "engine_control/singbox_service_adapter.h"

#include "config/settings.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_exception.h"
#include "engine_control/singbox_platform.h"
#include "fresh_platform_test.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Checks the static adapter in a process state where no platform is registered: asking for the
// platform directly throws, while the first adapter call registers one. Later calls go to that
// same platform, and its errors reach the caller with code and text unchanged. The captured log
// serves as the proof that registration happened once.
class SingBoxServiceAdapterTest : public test::FreshPlatformTest {};

TEST_F(SingBoxServiceAdapterTest, GetStatusAsTheFirstCallRegistersThePlatformAndAnswersStopped) {
    ASSERT_FALSE(SingBoxPlatform::isRegistered());
    // Asking for the instance directly never registers anything, so it has to fail here; only the
    // adapter creates the platform on demand.
    try {
        SingBoxPlatform::instance();
        FAIL() << "expected a state error";
    } catch (const PlatformStateError& e) {
        EXPECT_STREQ(e.what(),
                     "SingBoxPlatform has not been initialized. Call SingBoxPlatform.initialize() first.");
    }
    LogCapture capture;
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
    EXPECT_TRUE(SingBoxPlatform::isRegistered());
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
    // Two status calls but one line, so the second call found the platform already registered.
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[SingBox] Initialized Windows platform")});
}

TEST_F(SingBoxServiceAdapterTest, OperationsWithoutAServiceBehaveAsThePlatformSays) {
    LogCapture capture;
    // Being the first call, stop registers the platform and then succeeds, though there is nothing
    // to stop.
    test::wait(SingBoxServiceAdapter::stop());
    try {
        test::wait(SingBoxServiceAdapter::selectOutbound(QStringLiteral("香港 01")));
        FAIL() << "expected NO_SERVICE";
    } catch (const SingBoxException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("NO_SERVICE"));
        EXPECT_EQ(e.message(), QStringLiteral("No service running. Cannot select outbound."));
        // The text of what() joins the code in brackets with the message.
        EXPECT_STREQ(e.what(), "SingBoxException(NO_SERVICE): No service running. Cannot select outbound.");
    }
    try {
        test::wait(SingBoxServiceAdapter::start());
        FAIL() << "expected NO_SERVICE";
    } catch (const SingBoxException& e) {
        EXPECT_STREQ(e.what(), "SingBoxException(NO_SERVICE): No service to start. Call initConfig first.");
    }
    EXPECT_TRUE(test::wait(SingBoxServiceAdapter::checkVpnPermission()));
    EXPECT_TRUE(test::wait(SingBoxServiceAdapter::requestVpnPermission()));
    // Comparing addresses shows that both calls refer to one shared object and not to copies.
    EXPECT_EQ(&SingBoxServiceAdapter::getClashApiService(), &SingBoxServiceAdapter::getClashApiService());
    // No initConfig has run, so the control API exists but has not been set up.
    EXPECT_FALSE(SingBoxServiceAdapter::getClashApiService().isInitialized());
    EXPECT_NE(SingBoxServiceAdapter::watchStatus(), nullptr);
    EXPECT_NE(SingBoxServiceAdapter::alerts(), nullptr);
    // The two failures above reach the caller as exceptions and leave no lines of their own in the
    // log.
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[SingBox] Initialized Windows platform")});
}

} // namespace
