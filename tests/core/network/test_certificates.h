#pragma once

// Self-signed certificates made with OpenSSL for the pin tests.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArray>

namespace solvane::test {

struct TestCertificate {
    QByteArray der;
    QByteArray spkiDer; // i2d_PUBKEY of the key: the expected subjectPublicKeyInfo
};

// `version` is the X.509 version field value: 2 for v3 (explicit version present), 0 for v1 (absent).
inline TestCertificate makeCertificate(const char* commonName, long version = 2) {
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
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    TestCertificate out;
    unsigned char* buffer = nullptr;
    int length = i2d_X509(cert, &buffer);
    out.der = QByteArray(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    buffer = nullptr;
    length = i2d_PUBKEY(key, &buffer);
    out.spkiDer = QByteArray(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace solvane::test
