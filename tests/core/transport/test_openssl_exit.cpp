// OpenSSL's exit handler stays unregistered in our processes: a child test process (this executable) that
// used OpenSSL registers a marker with OPENSSL_atexit, which only OpenSSL's clean-up prints.
#include <QCoreApplication>
#include <QProcess>
#include <QSslConfiguration>
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstdio>

namespace {

constexpr char kMarker[] = "openssl-cleanup-ran";

void printMarker() {
    std::fputs(kMarker, stdout);
    std::fflush(stdout);
}

// Run only as the child of the test below.
TEST(OpenSslExitChild, DISABLED_UsesOpenSslAndExits) {
    EXPECT_FALSE(QSslConfiguration::systemCaCertificates().isEmpty());
    ASSERT_EQ(OPENSSL_atexit(&printMarker), 1);
    if (qEnvironmentVariableIntValue("SOLVANE_CHILD_CLEANS_UP") == 1)
        OPENSSL_cleanup();
}

QByteArray runChild(bool cleansUp) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SOLVANE_CHILD_CLEANS_UP"), cleansUp ? QStringLiteral("1") : QString());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=OpenSslExitChild.DISABLED_UsesOpenSslAndExits")});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    return child.readAllStandardOutput();
}

TEST(OpenSslExit, TheProcessEndsWithoutOpenSslsCleanUp) {
    EXPECT_FALSE(runChild(false).contains(kMarker));
    // The marker itself works: an explicit clean-up prints it.
    EXPECT_TRUE(runChild(true).contains(kMarker));
}

} // namespace
