/*
 * Computes a certificate's pin by walking its DER just far enough to find the public key element,
 * then hashing that element's bytes. spkiPinFromCertificateDer joins the two steps. readElement
 * does the bounds checks for the walk, and each nested read is limited to the end of its parent
 * element.
 */
#include "common/spki_pin.h"

#include "common/base64.h"

#include <openssl/sha.h>

namespace solvane::protocol {

std::string spkiPinFromSpkiDer(std::string_view spkiDer) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(spkiDer.data()), spkiDer.size(), digest);
    return base64Encode({reinterpret_cast<const char*>(digest), sizeof digest});
}

namespace {

// Offsets count from the start of the whole buffer, not from the parent, so they can be passed
// straight on as the next offset or limit.
struct DerElement {
    unsigned char tag = 0;
    std::size_t start = 0;        // offset of the tag
    std::size_t contentStart = 0; // offset of the contents
    std::size_t end = 0;          // one past the contents
};

constexpr unsigned char kSequence = 0x30;

// Reads one element at `offset`, which must end within `limit`.
std::optional<DerElement> readElement(std::string_view der, std::size_t offset, std::size_t limit) {
    // Testing offset against limit first keeps the unsigned subtraction from wrapping. Two bytes
    // are the least an element needs: tag and length.
    if (limit > der.size() || offset > limit || limit - offset < 2)
        return std::nullopt;
    DerElement element;
    element.start = offset;
    element.tag = static_cast<unsigned char>(der[offset]);
    if ((element.tag & 0x1f) == 0x1f) // high tag numbers do not occur in certificates
        return std::nullopt;
    const auto first = static_cast<unsigned char>(der[offset + 1]);
    std::size_t position = offset + 2;
    std::size_t length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        // In the long form the low seven bits count the length bytes: 82 01 0A means two bytes and
        // a length of 266. A count of zero is the indefinite form, which DER does not allow.
        const std::size_t count = first & 0x7fu;
        if (count == 0 || count > 4 || count > limit - position)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[position + i]);
        position += count;
    }
    // Comparing with the remaining space avoids a sum that could overflow.
    if (length > limit - position)
        return std::nullopt;
    element.contentStart = position;
    element.end = position + length;
    return element;
}

} // namespace

std::optional<std::string_view> spkiDerOfCertificate(std::string_view der) {
    const auto certificate = readElement(der, 0, der.size());
    if (!certificate || certificate->tag != kSequence)
        return std::nullopt;
    const auto tbs = readElement(der, certificate->contentStart, certificate->end);
    if (!tbs || tbs->tag != kSequence)
        return std::nullopt;
    std::size_t offset = tbs->contentStart;
    // Skips version, serial number, signature algorithm, issuer, validity and subject; the public
    // key is the seventh. The count relies on the version element being present, as it is in v3.
    for (int index = 0; index < 7; ++index) {
        const auto element = readElement(der, offset, tbs->end);
        if (!element)
            return std::nullopt;
        // The slice starts at the tag because the pin covers tag and length too. It is a view into
        // `der`, which must outlive it.
        if (index == 6)
            return element->tag == kSequence
                       ? std::optional(der.substr(element->start, element->end - element->start))
                       : std::nullopt;
        offset = element->end;
    }
    return std::nullopt;
}

std::optional<std::string> spkiPinFromCertificateDer(std::string_view der) {
    const auto spki = spkiDerOfCertificate(der);
    if (!spki)
        return std::nullopt;
    return spkiPinFromSpkiDer(*spki);
}

} // namespace solvane::protocol
