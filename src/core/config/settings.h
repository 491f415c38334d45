#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace solvane {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every operator value and outside address the client knows. Compiled-in defaults, overridden by a profile
// INI file whose keys are the snake_case names below (lists are comma-separated INI lists).
struct Settings {
    QString frontHost;            // front_host
    QString fallbackApiHost;      // fallback_api_host
    QString defaultPinSha;        // default_pin_sha
    QString signingKey;           // signing_key (secret)
    QString aesKeySeed;           // aes_key_seed (secret)
    QString dohHost;              // doh_host
    QStringList publicDnsServers; // public_dns_servers: "name address"
    QString delayTestUrl;         // delay_test_url
    QString chatBaseUrl;          // chat_base_url
    QString chatInboxToken;       // chat_inbox_token
    // chat_bind_key: the operator's Ed25519 public key (Base64 of its 32 bytes) that signs the chat's bind
    // directives; empty: no directive is accepted
    QString chatBindKey;
    QString guestEmail;           // guest_email
    QString mailDomainSuffix;     // mail_domain_suffix
    QString fallbackTestSni;      // fallback_test_sni
    int edgeCacheMaxAgeHours = 6; // edge_cache_max_age_hours
    int maxResponseKib = 16384;   // max_response_kib: largest account-service response body
    QStringList edgeRanges;       // edge_ranges: "cidr label"
    QStringList defaultEdgeIps;   // default_edge_ips
    QString extraCaBundle;        // extra_ca_bundle: path of a PEM file, empty for none
    // global_site_urls: the home pages of the global sites list, one per entry in the list's order
    QStringList globalSiteUrls;

    static Settings defaults();
    // The defaults overridden by the INI file at `path`; throws SettingsError when it cannot be read or a
    // value is malformed.
    static Settings fromFile(const QString& path);
    // The profile named by `explicitPath`, else by SOLVANE_SETTINGS, else the defaults.
    static Settings load(const QString& explicitPath = {});
};

} // namespace solvane
