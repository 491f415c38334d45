#pragma once

// Keys and certificates of the devstack's TLS endpoints, kept as PEM files in the state folder so pins stay
// stable across restarts. Keys are ECDSA P-256.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace solvane::devstack {

using KeyPtr = std::shared_ptr<EVP_PKEY>;
using CertPtr = std::shared_ptr<X509>;

struct Identity {
    std::filesystem::path keyFile;
    std::filesystem::path certFile;
    KeyPtr key;
    CertPtr cert;

    std::string pin() const; // Base64 SHA-256 of the certificate's subjectPublicKeyInfo
};

// Subject alternative names: DNS names and IPv4 address texts.
struct SubjectNames {
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
};

class KeyMaterial {
public:
    explicit KeyMaterial(std::filesystem::path folder);

    // The devstack CA (ca.key, ca.pem), created on first use.
    const Identity& authority();
    // A self-signed leaf identity `<name>.key`/`<name>.pem`; the key is kept, the certificate is reissued
    // when its names differ from `names`.
    Identity selfSigned(const std::string& name, const SubjectNames& names);
    // A leaf identity signed by the devstack CA.
    Identity caSigned(const std::string& name, const SubjectNames& names);

private:
    Identity issue(const std::string& name, const SubjectNames& names, bool byAuthority);
    KeyPtr loadOrCreateKey(const std::filesystem::path& file);

    std::filesystem::path folder_;
    std::unique_ptr<Identity> authority_;
};

} // namespace solvane::devstack
