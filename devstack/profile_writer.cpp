#include "devstack/profile_writer.h"

#include <vector>

namespace solvane::devstack {
namespace {

// A quoted INI text value: QSettings strips the quotes and honours backslash escapes inside them.
std::string quoted(const std::string& value) {
    // For example a"b\c is written as "a\"b\\c".
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Each item carries its own quotes, so a comma inside one does not split it. No items give an
// empty string.
std::string quotedList(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& v : values)
        out += (out.empty() ? "" : ", ") + quoted(v);
    return out;
}

} // namespace

std::string renderProfile(const DevstackOptions& o, const DevstackSecrets& secrets,
                          const ProfileValues& values) {
    std::vector<std::string> defaultEdges;
    for (int i = 1; i <= 16 && i <= o.edgeCount; ++i)
        defaultEdges.push_back(o.edgePrefix + std::to_string(i));
    std::string ini;
    auto line = [&ini](const std::string& key, const std::string& value) { ini += key + "=" + value + "\n"; };
    ini += "; Client profile written by solvane-devstack: every outside address points at loopback.\n";
    ini += "[General]\n";
    line("front_host", quoted(o.frontHost));
    line("fallback_api_host", quoted(o.fallbackHost));
    line("default_pin_sha", quoted(values.defaultPinSha));
    line("signing_key", quoted(secrets.signingKey));
    line("aes_key_seed", quoted(secrets.aesKeySeed));
    line("doh_host", quoted(o.dohIp));
    line("public_dns_servers", quotedList({"AliDNS " + o.plainDnsIp, "114DNS " + o.plainDnsIp}));
    line("delay_test_url", quoted(o.webBaseUrl() + "/generate_204"));
    line("chat_base_url", quoted(o.chatBaseUrl()));
    line("chat_inbox_token", quoted(o.chatInboxToken));
    line("chat_bind_key", quoted(secrets.bindKeys.publicKeyBase64));
    line("guest_email", quoted("guest@solvane.test"));
    line("mail_domain_suffix", quoted("@solvane.test"));
    line("fallback_test_sni", quoted(o.edgeServerNames.front()));
    line("edge_cache_max_age_hours", "6");
    line("edge_ranges", quotedList({o.edgePrefix + "0/27 亚太-本地A", o.edgePrefix + "32/27 亚太-本地B"}));
    line("default_edge_ips", quotedList(defaultEdges));
    line("extra_ca_bundle", quoted(values.caBundle.string()));
    std::vector<std::string> sites;
    for (int i = 1; i <= 18; ++i)
        sites.push_back("https://" + o.webIp + "/sites/" + std::to_string(i));
    line("global_site_urls", quotedList(sites));
    ini += "\n[devstack]\n";
    line("admin_url", quoted(o.adminUrl()));
    line("web_url", quoted(o.webBaseUrl()));
    line("chat_plain_url", quoted(o.chatPlainUrl()));
    line("state_dir", quoted(o.stateDir.string()));
    return ini;
}

void writeProfile(const DevstackOptions& options, const DevstackSecrets& secrets,
                  const ProfileValues& values) {
    // A bare file name has no parent path, and there is then no folder to create.
    if (options.profilePath.has_parent_path())
        std::filesystem::create_directories(options.profilePath.parent_path());
    writePrivateFile(options.profilePath, renderProfile(options, secrets, values));
}

} // namespace solvane::devstack
