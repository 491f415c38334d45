/*
 * Checks how the public key is cut out of a certificate, hashed into a pin and compared with the
 * expected one. Certificates come from makeCertificate(); one is also rewritten with unusual
 * length fields, to show that the client's and the server's code hash the bytes as they stand and
 * agree on the result. Structures without a readable key must raise a handshake error, while a pin
 * that does not match is a plain false.
 */
#include "common/spki_pin.h"
#include "infra/log.h"
#include "test_certificates.h"
#include "transport/pin_check.h"
#include "transport/spki.h"
#include "transport/transport_error.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

QString shaOf(const QByteArray& spki) {
    return QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
}

// The header of the DER element at `offset`: its size and the length of its contents.
std::pair<qsizetype, qsizetype> headerAt(const QByteArray& der, qsizetype offset) {
    // A first length byte below 0x80 is the length itself. Otherwise its low seven bits say how
    // many length bytes follow: 82 01 0a means two of them, a length of 266 and a header of four
    // bytes with the tag.
    const auto first = static_cast<unsigned char>(der[offset + 1]);
    if (first < 0x80)
        return {2, first};
    qsizetype length = 0;
    for (int i = 0; i < (first & 0x7f); ++i)
        length = (length << 8) | static_cast<unsigned char>(der[offset + 2 + i]);
    return {2 + (first & 0x7f), length};
}

// 0x84 announces four length bytes, so the header is always six bytes: a SEQUENCE of 89 bytes
// starts 30 84 00 00 00 59 instead of 30 59.
QByteArray longFormHeader(unsigned char tag, qsizetype length) {
    return QByteArray(1, static_cast<char>(tag)) + QByteArray::fromHex("84") +
           QByteArray::fromHex(
               QByteArray::number(static_cast<qulonglong>(length), 16).rightJustified(8, '0'));
}

// The certificate with the certificate, TBS and subjectPublicKeyInfo lengths written in the four-byte long
// form: valid BER that a re-encoding turns back into other bytes.
QByteArray withNonCanonicalLengths(const QByteArray& der, const QByteArray& spkiDer) {
    // Works from the inside out, because a longer inner header makes the elements around it
    // longer: first the key, then the TBS part with the new key in it, then the certificate.
    const qsizetype spkiAt = der.indexOf(spkiDer);
    const auto [spkiHeader, spkiLength] = headerAt(der, spkiAt);
    const QByteArray spki = longFormHeader(0x30, spkiLength) + spkiDer.mid(spkiHeader);
    const auto [certHeader, certLength] = headerAt(der, 0);
    const auto [tbsHeader, tbsLength] = headerAt(der, certHeader);
    const qsizetype tbsStart = certHeader + tbsHeader;
    const QByteArray tbsBody =
        der.mid(tbsStart, spkiAt - tbsStart) + spki +
        der.mid(spkiAt + spkiDer.size(), tbsStart + tbsLength - spkiAt - spkiDer.size());
    const QByteArray tbs = longFormHeader(0x30, tbsBody.size()) + tbsBody;
    // The signature is carried over unchanged although the signed part is now different, so the
    // result serves for reading the key and not for verifying a chain.
    const QByteArray rest = der.mid(tbsStart + tbsLength, certHeader + certLength - tbsStart - tbsLength);
    return longFormHeader(0x30, tbs.size() + rest.size()) + tbs + rest;
}

} // namespace

TEST(Spki, ClientAndServerPinTheKeyBytesAsTheyStandInTheCertificate) {
    const auto cert = makeCertificate("front.test");
    const QByteArray odd = withNonCanonicalLengths(cert.der, cert.spkiDer);
    const QByteArray oddSpki = extractSpki(odd);
    ASSERT_NE(oddSpki, cert.spkiDer);
    // The headers are six and two bytes long; behind them the contents must be the same.
    EXPECT_EQ(oddSpki.mid(6), cert.spkiDer.mid(2));
    for (const QByteArray& der : {cert.der, odd}) {
        const auto serverPin = protocol::spkiPinFromCertificateDer(
            std::string_view(der.constData(), static_cast<size_t>(der.size())));
        ASSERT_TRUE(serverPin);
        EXPECT_EQ(QString::fromStdString(*serverPin), spkiSha256Base64(der));
    }
    EXPECT_EQ(spkiSha256Base64(odd), shaOf(oddSpki));
}

TEST(Spki, ExtractsTheSubjectPublicKeyInfoOfAV3Certificate) {
    const auto cert = makeCertificate("front.test");
    EXPECT_EQ(extractSpki(cert.der), cert.spkiDer);
    EXPECT_EQ(spkiSha256Base64(cert.der), shaOf(cert.spkiDer));
    // A SHA-256 hash has 32 bytes, which is 44 characters in base64 with its padding.
    EXPECT_EQ(spkiSha256Base64(cert.der).size(), 44);
}

TEST(Spki, OtherStructuresAreAHandshakeError) {
    const auto v1 = makeCertificate("front.test", 0); // no explicit version: only six TBS elements
    const auto v3 = makeCertificate("front.test");
    // The others are a certificate cut in half, no bytes at all, an empty SEQUENCE and an OCTET
    // STRING holding "abc". The size 2 is given because the text contains a zero byte.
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
    // Same name, different key: only the hash can tell it from the first.
    const auto other = makeCertificate("front.test");
    const QSslCertificate qt(cert.der, QSsl::Der);
    const Pin pin{"127.0.0.11", "front.test", shaOf(cert.spkiDer)};
    LogCapture capture;
    EXPECT_TRUE(pinMatches(qt, "front.test", pin));
    EXPECT_TRUE(capture.linesOf("SPX").contains(
        QStringLiteral("pin match check host=front.test ok=true got=%1 expected=%1").arg(pin.sha)));
    // The key is right here, but the pin was made for another host, so the host is compared as
    // well.
    EXPECT_FALSE(pinMatches(qt, "other.test", pin));
    EXPECT_FALSE(pinMatches(QSslCertificate(other.der, QSsl::Der), "front.test", pin));
    // A null certificate and a missing pin both count as no match and do not throw.
    EXPECT_FALSE(pinMatches(QSslCertificate(), "front.test", pin));
    EXPECT_FALSE(pinMatches(qt, "front.test", std::nullopt));
}
