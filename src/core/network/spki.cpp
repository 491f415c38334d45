/*
 * Walks the DER encoding of a certificate down to its public key block and hashes that block for
 * comparison as a Base64 string. Each read is bounded by the end of the enclosing element, and
 * malformed input ends in TlsHandshakeError.
 */
#include "network/spki.h"

#include "network/envelope_crypto.h"
#include "network/transport_error.h"

#include <optional>

namespace solvane {

namespace {

struct DerElement {
    unsigned char tag = 0;
    qsizetype start = 0;        // offset of the tag
    qsizetype contentStart = 0; // offset of the contents
    qsizetype end = 0;          // one past the contents
};

// Reads one element at `offset`, which must end within `limit`.
std::optional<DerElement> readElement(const QByteArray& der, qsizetype offset, qsizetype limit) {
    // Tag and first length byte must both fit before either is read.
    if (offset + 2 > limit)
        return std::nullopt;
    DerElement element;
    element.start = offset;
    element.tag = static_cast<unsigned char>(der[offset]);
    if ((element.tag & 0x1f) == 0x1f) // high tag numbers do not occur in certificates
        return std::nullopt;
    auto first = static_cast<unsigned char>(der[offset + 1]);
    qsizetype position = offset + 2;
    qsizetype length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        // Long form: the low seven bits count the length bytes that follow. For 82 01 0A, count is
        // 2 and length is 1 * 256 + 10 = 266. A count of 0 is the indefinite form, which DER
        // forbids.
        const int count = first & 0x7f;
        if (count == 0 || count > 4 || position + count > limit)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[position + i]);
        position += count;
    }
    if (length < 0 || position + length > limit)
        return std::nullopt;
    element.contentStart = position;
    element.end = position + length;
    return element;
}

constexpr unsigned char kSequence = 0x30;

[[noreturn]] void fail() {
    throw TlsHandshakeError(QStringLiteral("Cannot extract SPKI from certificate"));
}

} // namespace

QByteArray extractSpki(const QByteArray& der) {
    const auto certificate = readElement(der, 0, der.size());
    if (!certificate || certificate->tag != kSequence)
        fail();
    const auto tbs = readElement(der, certificate->contentStart, certificate->end);
    if (!tbs || tbs->tag != kSequence)
        fail();
    qsizetype offset = tbs->contentStart;
    // Skips six fields, from version to subject, by jumping to each one's end. The explicit
    // version counts as index 0, which puts the key at index 6.
    for (int index = 0; index < 7; ++index) {
        const auto element = readElement(der, offset, tbs->end);
        if (!element)
            fail();
        if (index == 6) {
            if (element->tag != kSequence)
                fail();
            // Starts at the tag, not the contents, because an SPKI hash covers the header too.
            return der.mid(element->start, element->end - element->start);
        }
        offset = element->end;
    }
    fail();
}

QString spkiSha256Base64(const QByteArray& der) {
    return QString::fromLatin1(envelope_crypto::sha256(extractSpki(der)).toBase64());
}

} // namespace solvane
