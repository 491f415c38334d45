// Test entry point: one QCoreApplication for the event loop, the offscreen platform, the log of failed tests
// only and a report of crashes, then GoogleTest.
#include "support/crash_report.h"
#include "support/log_on_failure.h"
#include "support/temp_environment.h"
#include "transport/openssl_exit.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    solvane::test::printLogOnFailure();
    solvane::test::reportCrashes();
    solvane::test::isolateUserFolders();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    return RUN_ALL_TESTS();
}
