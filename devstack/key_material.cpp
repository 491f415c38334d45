/*
 * Keeps private keys and certificates as PEM files in one folder and creates whatever is absent or
 * no longer fits. Both selfSigned() and caSigned() go through issue(), which loads or creates the
 * key, then reuses the stored certificate if it matches the key, the requested names and the CA,
 * and otherwise writes a new one. authority() does the same for the CA itself and holds it in
 * memory after the first call. Keys outlive certificates: a reissue keeps the key file, so the
 * public key stays the same.
 */
#include "devstack/key_material.h"

#include "common/spki_pin.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace solvane::devstack {
namespace fs = std::filesystem;
namespace {

// 10 * 365 * 86400 = 315,360,000 seconds, which still fits a 32-bit long.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("key material: " + what);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Throws instead of returning null, so callers can use the handle directly; it closes at the end
// of their scope.
File open(const fs::path& path, const char* mode) {
    File f(std::fopen(path.c_str(), mode));
    if (!f)
        fail("cannot open " + path.string());
    return f;
}

KeyPtr wrapKey(EVP_PKEY* key) {
    return KeyPtr(key, EVP_PKEY_free);
}
CertPtr wrapCert(X509* cert) {
    return CertPtr(cert, X509_free);
}

// The context gives OpenSSL both certificates, because values such as "hash" and "keyid:always"
// are computed from them. The subject's public key must therefore be set before this is called for
// a key identifier. For a self-signed certificate, issuer and cert are the same object.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr)
        fail("bad extension " + value);
    // The certificate takes a copy, so the extension is still freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string sanText(const SubjectNames& names) {
    std::string san;
    const auto add = [&san](std::string_view kind, std::string_view value) {
        if (!san.empty())
            san += ',';
        san += kind;
        san += value;
    };
    for (const auto& d : names.dnsNames)
        add("DNS:", d);
    for (const auto& ip : names.ipAddresses)
        add("IP:", ip);
    return san;
}

// The names a certificate carries, in the form sanText writes them, to decide whether it must be reissued.
std::string certificateSan(X509* cert) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr)
        return {};
    // DNS names and addresses are gathered apart, so the result has DNS first whatever their order
    // in the certificate.
    std::string dns;
    std::string ips;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
        if (n->type == GEN_DNS) {
            const auto* s = ASN1_STRING_get0_data(n->d.dNSName);
            if (!dns.empty())
                dns += ',';
            dns += "DNS:";
            dns.append(reinterpret_cast<const char*>(s),
                       static_cast<std::size_t>(ASN1_STRING_length(n->d.dNSName)));
        } else if (n->type == GEN_IPADD && ASN1_STRING_length(n->d.iPAddress) == 4) {
            const auto* b = ASN1_STRING_get0_data(n->d.iPAddress);
            ips += ",IP:";
            for (int octet = 0; octet < 4; ++octet) {
                if (octet > 0)
                    ips += '.';
                ips += std::to_string(b[octet]);
            }
        }
    }
    GENERAL_NAMES_free(names);
    std::string out = dns + ips;
    if (!out.empty() && out.front() == ',')
        out.erase(0, 1);
    return out;
}

} // namespace

std::string Identity::pin() const {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, and it has to be released with
    // OPENSSL_free.
    const int length = i2d_X509(cert.get(), &der);
    if (length <= 0)
        fail("cannot encode certificate");
    auto pin = protocol::spkiPinFromCertificateDer(
        {reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    if (!pin)
        fail("cannot hash certificate key");
    return *pin;
}

KeyMaterial::KeyMaterial(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
}

// An existing file that cannot be parsed is an error and is not replaced, since a new key would
// silently change the identity. A new key is P-256 and is written without a passphrase.
KeyPtr KeyMaterial::loadOrCreateKey(const fs::path& file) {
    if (fs::exists(file)) {
        File f = open(file, "r");
        EVP_PKEY* key = PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr);
        if (key == nullptr)
            fail("unreadable key " + file.string());
        return wrapKey(key);
    }
    KeyPtr key = wrapKey(EVP_EC_gen("P-256"));
    if (!key)
        fail("key generation failed");
    {
        // The inner block closes the file, so its contents are flushed before the function returns
        // and others open it by path.
        File f = open(file, "w");
        if (PEM_write_PrivateKey(f.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
            fail("cannot write " + file.string());
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return key;
}

// The returned reference stays valid as long as this object, because the identity is created once
// and then kept.
const Identity& KeyMaterial::authority() {
    if (authority_)
        return *authority_;
    Identity id;
    id.keyFile = folder_ / "ca.key";
    id.certFile = folder_ / "ca.pem";
    id.key = loadOrCreateKey(id.keyFile);
    if (fs::exists(id.certFile)) {
        File f = open(id.certFile, "r");
        id.cert = wrapCert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    }
    // Covers a missing file, an unreadable certificate and one that belongs to another key.
    if (!id.cert || X509_check_private_key(id.cert.get(), id.key.get()) != 1) {
        X509* cert = X509_new();
        id.cert = wrapCert(cert);
        // Versions count from zero, so 2 means X.509 v3, which the extensions need.
        X509_set_version(cert, 2);
        unsigned char serial[16];
        RAND_bytes(serial, sizeof serial);
        // Clearing the top bit keeps the number positive within 16 bytes: a first byte of 0xF3
        // becomes 0x73. Otherwise the encoding would need a leading zero byte.
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        // Starting a day in the past lets clients whose clocks run slightly behind accept a fresh
        // certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds);
        X509_set_pubkey(cert, id.key.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Solvane Devstack CA"), -1, -1, 0);
        // Subject and issuer are equal for a root, so the subject has to be filled in first.
        X509_set_issuer_name(cert, name);
        addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, cert, NID_subject_key_identifier, "hash");
        if (X509_sign(cert, id.key.get(), EVP_sha256()) <= 0)
            fail("cannot sign CA certificate");
        File f = open(id.certFile, "w");
        PEM_write_X509(f.get(), cert);
    }
    authority_ = std::make_unique<Identity>(std::move(id));
    return *authority_;
}

Identity KeyMaterial::selfSigned(const std::string& name, const SubjectNames& names) {
    return issue(name, names, false);
}

Identity KeyMaterial::caSigned(const std::string& name, const SubjectNames& names) {
    return issue(name, names, true);
}

// The name is the stem of both files, so selfSigned() and caSigned() work on the same pair when
// given the same name, and "ca" is the pair of authority().
Identity KeyMaterial::issue(const std::string& name, const SubjectNames& names, bool byAuthority) {
    const Identity* ca = byAuthority ? &authority() : nullptr;
    Identity id;
    id.keyFile = folder_ / (name + ".key");
    id.certFile = folder_ / (name + ".pem");
    id.key = loadOrCreateKey(id.keyFile);
    if (fs::exists(id.certFile)) {
        File f = open(id.certFile, "r");
        id.cert = wrapCert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
        // The signature check ties a stored certificate to the current CA: once the CA has a new
        // key, certificates signed with the old one fail here and are issued again.
        const bool usable = id.cert && X509_check_private_key(id.cert.get(), id.key.get()) == 1 &&
                            certificateSan(id.cert.get()) == sanText(names) &&
                            (!ca || X509_verify(id.cert.get(), X509_get0_pubkey(ca->cert.get())) == 1);
        if (usable)
            return id;
    }
    X509* cert = X509_new();
    id.cert = wrapCert(cert);
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds);
    X509_set_pubkey(cert, id.key.get());
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(names.commonName.c_str()), -1, -1, 0);
    // Without a CA the certificate is its own issuer, and its subject is already set by now.
    X509* issuer = ca ? ca->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuer, NID_subject_key_identifier, "hash");
    // "keyid:always" copies the issuer's subject key identifier and fails if there is none;
    // authority() adds it to the CA.
    if (ca)
        addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
    const std::string san = sanText(names);
    // With no names the extension is left out, and the next load still matches because
    // certificateSan() then gives an empty string too.
    if (!san.empty())
        addExtension(cert, issuer, NID_subject_alt_name, san);
    // Signing comes last because the signature covers all fields and extensions set above. The old
    // file is opened for writing only after this succeeds, so a failure leaves it untouched.
    if (X509_sign(cert, ca ? ca->key.get() : id.key.get(), EVP_sha256()) <= 0)
        fail("cannot sign certificate " + name);
    File f = open(id.certFile, "w");
    PEM_write_X509(f.get(), cert);
    return id;
}

} // namespace solvane::devstack
