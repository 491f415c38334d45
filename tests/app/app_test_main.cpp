// Entry point of the window's tests: a QApplication (the window needs widgets for its tray menu) on the
// offscreen platform unless the caller chose another, with the user folders isolated, the log of failed
// tests only and a report of crashes.
#include "support/crash_report.h"
#include "support/log_on_failure.h"
#include "support/temp_environment.h"
#include "transport/openssl_exit.h"

#include <QApplication>
#include <QQuickStyle>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    solvane::test::printLogOnFailure();
    solvane::test::reportCrashes();
    solvane::test::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return RUN_ALL_TESTS();
}
