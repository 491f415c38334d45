// Known-answer tests of the account-service protocol helpers shared by the client and the devstack.
#include "common/base64.h"
#include "common/request_signature.h"
#include "common/response_envelope.h"
#include "common/spki_pin.h"

#include <gtest/gtest.h>

namespace solvane::protocol {
namespace {

// Each pair of digits becomes one byte, so "ba78" gives 0xba, 0x78. std::stoi throws when a pair
// does not start with a hex digit.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Test case 2 of the RFC, through the one-shot function. The same vector is used below for the
// reusable instance.
TEST(RequestSignature, HmacMatchesRfc4231) {
    EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(RequestSignature, AKeyedInstanceGivesTheSameDigestsMessageAfterMessage) {
    // RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first), twice each on one
    // instance per key, and the empty key against the one-shot form.
    struct Case {
        std::string key;
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        HmacSha256 signer(c.key);
        EXPECT_EQ(signer.hexDigest(c.text), c.digest);
        // A different message between two equal ones shows that neither its text nor a finished
        // digest leaks into the next result.
        EXPECT_EQ(signer.hexDigest("other text"), hmacSha256Hex(c.key, "other text"));
        EXPECT_EQ(signer.hexDigest(c.text), c.digest) << "the key survives earlier messages";
    }
    HmacSha256 empty("");
    EXPECT_EQ(empty.hexDigest(""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// Keys sort by byte value, so "B" (0x42) comes before "a" (0x61). Values are not percent-encoded:
// the space and "&" in "x y&z" stay as they are, and an empty value keeps its "=". Both sides of a
// signature must build this exact text, or the digests differ.
TEST(RequestSignature, CanonicalFormSortsKeysAndKeepsValuesVerbatim) {
    const std::map<std::string, std::string> signedMap{
        {"timestamp", "1700000000"}, {"path", "/ck"}, {"nonce", "0a1b"}, {"method", "GET"}};
    EXPECT_EQ(canonicalQuery(signedMap), "method=GET&nonce=0a1b&path=/ck&timestamp=1700000000");
    EXPECT_EQ(canonicalQuery({{"b", "x y&z"}, {"B", "1"}, {"a", ""}}), "B=1&a=&b=x y&z");
    EXPECT_EQ(requestSignature("k", signedMap), hmacSha256Hex("k", canonicalQuery(signedMap)));
    // 32 digest bytes written as hex digits.
    EXPECT_EQ(requestSignature("k", signedMap).size(), 64u);
}

// The last pair has a common prefix but different lengths, which must count as unequal rather than
// stop at the shorter text.
TEST(RequestSignature, ConstantTimeComparison) {
    EXPECT_TRUE(equalConstantTime("abc", "abc"));
    EXPECT_FALSE(equalConstantTime("abc", "abd"));
    EXPECT_FALSE(equalConstantTime("abc", "abcd"));
}

// The key is the raw 32-byte digest, not its hex text, which is why the expected value goes
// through fromHex.
TEST(ResponseEnvelope, KeyIsSha256OfTheSeed) {
    EXPECT_EQ(deriveEnvelopeKey("abc"),
              fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(ResponseEnvelope, OpensTheGcmReferenceVector) {
    // AES-256-GCM test case 14 of McGrew and Viega's GCM paper: zero key, zero nonce, one zero block.
    const SealedEnvelope envelope{base64Encode(std::string(12, '\0')),
                                  base64Encode(fromHex("cea7403d4d606b6e074ec5d3baf39d18")),
                                  base64Encode(fromHex("d0d1c8a799996bf0265b98b5d48ab919"))};
    EXPECT_EQ(openEnvelope(std::string(32, '\0'), envelope), std::string(16, '\0'));
}

TEST(ResponseEnvelope, SealedTextOpensOnlyUntouchedWithTheSameKey) {
    const auto key = deriveEnvelopeKey("seed-12345");
    const std::string text = R"({"status":200,"data":{"名":"值"}})";
    const auto sealed = sealEnvelope(key, text);
    // The nonce is 12 bytes and the tag 16. Both travel as Base64, so they are decoded before
    // measuring.
    EXPECT_EQ(base64Decode(sealed.iv)->size(), 12u);
    EXPECT_EQ(base64Decode(sealed.tag)->size(), 16u);
    EXPECT_EQ(openEnvelope(key, sealed), text);
    EXPECT_NE(sealEnvelope(key, text).iv, sealed.iv) << "every answer needs a fresh nonce";

    struct Case {
        const char* name;
        SealedEnvelope envelope;
        std::string key;
    };
    // The bit is flipped in the decoded bytes and encoded again. Changing a Base64 character
    // instead could make the text undecodable, and the case would then test the decoder rather
    // than the tag check.
    auto flipped = sealed;
    auto data = *base64Decode(flipped.data);
    data[0] = static_cast<char>(data[0] ^ 1);
    flipped.data = base64Encode(data);
    // Each row changes one part and keeps the others valid. The swapped tag comes from sealing the
    // same text again: it is well formed, but belongs to another nonce.
    const Case cases[] = {
        {"other key", sealed, deriveEnvelopeKey("seed-12346")},
        {"changed ciphertext", flipped, key},
        {"tag not Base64", {sealed.iv, sealed.data, "***"}, key},
        {"short nonce", {base64Encode("12345678"), sealed.data, sealed.tag}, key},
        {"swapped tag", {sealed.iv, sealed.data, sealEnvelope(key, text).tag}, key},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(openEnvelope(c.key, c.envelope)) << c.name;
}

// Server and client hold separate ciphers with the same key, as two processes would. The texts run
// from empty to 5000 bytes on the same pair, so state left over from a longer, shorter or refused
// message would show up in a later round.
TEST(ResponseEnvelope, OneCipherSealsAndOpensManyAnswersAndSurvivesAFailedOne) {
    const auto key = deriveEnvelopeKey("seed-12345");
    EnvelopeCipher server(key);
    EnvelopeCipher client(key);
    const std::string texts[] = {"", R"({"a":1})", std::string(5000, 'x'), R"({"名":"值"})"};
    for (const auto& text : texts) {
        const auto sealed = server.seal(text);
        EXPECT_EQ(client.open(sealed.iv, sealed.data, sealed.tag), text);
        EXPECT_EQ(openEnvelope(key, sealed), text) << "a fresh cipher agrees";
        auto data = *base64Decode(sealed.data);
        // GCM ciphertext is as long as its text, so the empty text has no byte to flip. For that
        // text the wrong tag below is the failing case.
        if (!data.empty()) {
            data[0] = static_cast<char>(data[0] ^ 1);
            EXPECT_FALSE(client.open(sealed.iv, base64Encode(data), sealed.tag));
        }
        EXPECT_FALSE(client.open(sealed.iv, sealed.data, base64Encode(std::string(16, '\0'))));
        EXPECT_EQ(client.open(sealed.iv, sealed.data, sealed.tag), text) << "after failures";
    }
    // A key of the wrong length throws from the constructor, while the one-shot openEnvelope
    // reports it as an empty result like any other failure.
    EXPECT_THROW(EnvelopeCipher("short"), std::invalid_argument);
    EXPECT_FALSE(openEnvelope("short", server.seal("x")));
}

// The seven strings cover lengths 0 to 6, so each remainder modulo 3, and with it each amount of
// padding, is met twice or more.
TEST(Base64, RoundTripAndStrictDecoding) {
    for (const std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(base64Decode(base64Encode(s)), s);
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    // Missing padding is refused, and further down so is "-" from the URL-safe alphabet.
    EXPECT_FALSE(base64Decode("Zm8"));
    EXPECT_FALSE(base64Decode("Zm9=")); // non-canonical trailing bits
    EXPECT_FALSE(base64Decode("Zm-v"));
    // Covers each byte value, including NUL and those that are negative in a signed char. 256
    // bytes leave a remainder of 1, so the text ends in two padding characters.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    EXPECT_EQ(base64Decode("Zg=="), "f");
    // "+" is 62 and "/" is 63: the bits 111110 111111 111110 111111 regroup to fb ff bf.
    EXPECT_EQ(base64Decode("+/+/"), "\xfb\xff\xbf");
    // "Zh==" has leftover bits that are not zero, unlike "Zg==". The others place padding too
    // early or between groups, append bytes outside ASCII, or contain white space.
    for (const char* bad : {"Zh==", "====", "A===", "Zg=a", "Z===", "Zg==Zg==", "Zm9v\xff\xff\xff\xff",
                            "Zm9 ", "Zm9\n", "=Zm9"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

// A certificate has to parse before its key can be hashed. The SPKI form hashes the bytes it gets,
// so even empty input gives a pin: 32 digest bytes make 44 Base64 characters.
TEST(SpkiPin, RejectsBytesThatAreNoCertificate) {
    EXPECT_FALSE(spkiPinFromCertificateDer("not a certificate"));
    EXPECT_EQ(spkiPinFromSpkiDer("").size(), 44u);
    EXPECT_EQ(spkiPinFromSpkiDer(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="); // SHA-256 of nothing
}

} // namespace
} // namespace solvane::protocol
