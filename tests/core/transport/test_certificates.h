/*
 * Makes a throw-away P-256 key and a certificate signed with it, and returns both as plain bytes,
 * so callers have no OpenSSL object to free. makeCertificate() fills in the certificate, signs it
 * as the last change and only then encodes it; bioText() turns the memory BIOs into PEM text.
 */
#pragma once

// Self-signed certificates made with OpenSSL for the pin tests.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>

namespace solvane::test {

struct TestCertificate {
    QByteArray der;
    QByteArray certificatePem;
    QByteArray keyPem;
    QByteArray spkiDer; // i2d_PUBKEY of the key: the expected subjectPublicKeyInfo
};

// `version` is the X.509 version field value: 2 for v3 (explicit version present), 0 for v1 (absent).
inline QByteArray bioText(BIO* bio) {
    // Takes over the BIO. The data pointer belongs to it, so the bytes are copied before it is
    // freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<int>(length));
    BIO_free(bio);
    return out;
}

// `subjectAltName` (for example "IP:127.0.0.1") is added when given.
inline TestCertificate makeCertificate(const char* commonName, long version = 2,
                                       const char* subjectAltName = nullptr) {
    // A new key on every call: two certificates with the same name still have different pins.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, version);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs, so the subject
    // must be filled in first.
    X509_set_issuer_name(cert, name);
    if (subjectAltName) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, subjectAltName);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        // Marked as a CA so that the certificate can serve as its own trust root.
        X509_EXTENSION* ca =
            X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert, ca, -1);
        X509_EXTENSION_free(ca);
    }
    // The signature covers the fields set above; changing one afterwards would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    TestCertificate out;
    unsigned char* buffer = nullptr;
    int length = i2d_X509(cert, &buffer);
    out.der = QByteArray(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    // With a null pointer i2d_PUBKEY allocates its own buffer. Left as it was, it would write into
    // the freed one.
    buffer = nullptr;
    length = i2d_PUBKEY(key, &buffer);
    out.spkiDer = QByteArray(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, cert);
    out.certificatePem = bioText(pem);
    pem = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = bioText(pem);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace solvane::test
