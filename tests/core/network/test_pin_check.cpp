/*
 * Checks certificate pinning from the raw bytes up: the public key structure is taken out of the
 * DER certificate, hashed with SHA-256, encoded as Base64 and compared with a pin for one host.
 * The generated certificates come with OpenSSL's own encoding of their key, which gives the
 * extraction an independent value to match.
 */
#include "infra/log.h"
#include "network/pin_check.h"
#include "network/spki.h"
#include "network/transport_error.h"
#include "test_certificates.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

QString shaOf(const QByteArray& spki) {
    return QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
}

} // namespace

TEST(Spki, ExtractsTheSubjectPublicKeyInfoOfAV3Certificate) {
    const auto cert = makeCertificate("front.test");
    EXPECT_EQ(extractSpki(cert.der), cert.spkiDer);
    EXPECT_EQ(spkiSha256Base64(cert.der), shaOf(cert.spkiDer));
    // A SHA-256 hash has 32 bytes, which Base64 turns into 11 groups of 4 characters.
    EXPECT_EQ(spkiSha256Base64(cert.der).size(), 44);
}

TEST(Spki, OtherStructuresAreAHandshakeError) {
    const auto v1 = makeCertificate("front.test", 0); // no explicit version: only six TBS elements
    const auto v3 = makeCertificate("front.test");
    // The explicit size 2 is needed because the literal contains a zero byte, where a plain C
    // string would end.
    const std::vector<QByteArray> inputs = {v1.der, v3.der.left(v3.der.size() / 2), QByteArray(),
                                            QByteArray("\x30\x00", 2), QByteArray::fromHex("0403616263")};
    for (const auto& der : inputs) {
        try {
            extractSpki(der);
            ADD_FAILURE() << "accepted " << der.toHex().left(40).toStdString();
        } catch (const TlsHandshakeError& error) {
            EXPECT_STREQ(error.what(), "Cannot extract SPKI from certificate");
        }
    }
}

TEST(PinCheck, MatchesOnlyTheRightKeyForTheRightHost) {
    const auto cert = makeCertificate("front.test");
    // Same name but a newly generated key, so only a comparison of keys can tell the two apart.
    const auto other = makeCertificate("front.test");
    const QSslCertificate qt(cert.der, QSsl::Der);
    const Pin pin{"127.0.0.11", "front.test", shaOf(cert.spkiDer)};
    LogCapture capture;
    EXPECT_TRUE(pinMatches(qt, "front.test", pin));
    EXPECT_TRUE(capture.linesOf("SPX").contains(
        QStringLiteral("pin match check host=front.test ok=true got=%1 expected=%1").arg(pin.sha)));
    EXPECT_FALSE(pinMatches(qt, "other.test", pin));
    EXPECT_FALSE(pinMatches(QSslCertificate(other.der, QSsl::Der), "front.test", pin));
    // A null certificate and, below, an absent pin give false and do not throw.
    EXPECT_FALSE(pinMatches(QSslCertificate(), "front.test", pin));
    EXPECT_FALSE(pinMatches(qt, "front.test", std::nullopt));
}
