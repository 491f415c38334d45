#include "support/wait.h"
#include "test_certificates.h"
#include "transport/trusted_certificates.h"

#include <QFile>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

QSslCertificate certificateOf(const test::TestCertificate& made) {
    return QSslCertificate(made.der, QSsl::Der);
}

void writeBundle(const QString& path, const QByteArray& pem) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(pem);
}

} // namespace

TEST(TrustedCertificates, WithABundleTheSystemStorePlusTheBundleReadOnceAndAgainWhenTheBundleChanges) {
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("extra-ca.pem"));
    const auto first = test::makeCertificate("First CA");
    const auto second = test::makeCertificate("Second CA");
    // A certificate listed twice (the system store may list one twice, a bundle may repeat one) is trusted
    // once.
    writeBundle(bundle, first.certificatePem + first.certificatePem);
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const qsizetype systemCount = QSet<QSslCertificate>(system.begin(), system.end()).size();

    // Asked for without blocking, then blocking: one read on first use, shared.
    auto inBackground = trustedCaCertificatesAsync(bundle);
    const QList<QSslCertificate> once = trustedCaCertificates(bundle);
    EXPECT_EQ(test::wait(std::move(inBackground)).constData(), once.constData());
    EXPECT_EQ(once.size(), systemCount + 1);
    EXPECT_TRUE(once.contains(certificateOf(first)));
    EXPECT_EQ(QSet<QSslCertificate>(once.begin(), once.end()).size(), once.size());
    // Asked again, also without blocking: the shared list, not a new read.
    EXPECT_EQ(trustedCaCertificates(bundle).constData(), once.constData());
    EXPECT_EQ(test::wait(trustedCaCertificatesAsync(bundle)).constData(), once.constData());

    // The bundle rewritten with another certificate added: read again.
    writeBundle(bundle, second.certificatePem + first.certificatePem);
    const QList<QSslCertificate> again = test::wait(trustedCaCertificatesAsync(bundle));
    EXPECT_EQ(again.size(), systemCount + 2);
    EXPECT_TRUE(again.contains(certificateOf(second)));

    // A bundle that is missing: the system's store alone.
    EXPECT_EQ(trustedCaCertificates(dir.filePath(QStringLiteral("missing.pem"))).size(), systemCount);
    // No bundle: no list at all, the TLS backend keeps consulting the platform's store as it needs.
    EXPECT_TRUE(trustedCaCertificates(QString()).isEmpty());
    EXPECT_TRUE(test::wait(trustedCaCertificatesAsync(QString())).isEmpty());
}
