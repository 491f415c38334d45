#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace solvane::engine {

// A configuration the core refuses; the text names the offending item and the reason.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TlsOptions {
    bool enabled = false;
    std::string serverName;
    bool insecure = false;
};

struct Outbound {
    std::string type;
    std::string tag;
    // socks and http upstreams
    std::string server;
    std::uint16_t serverPort = 0;
    std::string username;
    std::string password;
    TlsOptions tls;
    // selector and urltest groups
    std::vector<std::string> members;
    std::string defaultMember; // selector
    std::string testUrl;       // urltest

    bool isGroup() const { return type == "selector" || type == "urltest"; }
};

struct Inbound {
    std::string type; // mixed, socks or http
    std::string tag;
    std::string listen;
    std::uint16_t listenPort = 0;
};

struct ControllerAddress {
    std::string host;
    std::uint16_t port = 0;
};

struct EngineConfig {
    std::vector<Outbound> outbounds;
    std::vector<Inbound> inbounds;
    std::optional<ControllerAddress> controller;
    std::string secret;
    std::string finalOutbound;

    const Outbound* find(const std::string& tag) const;
};

// Parses and validates a configuration. Relative rule-set paths are taken from workingDir.
EngineConfig parseEngineConfig(const std::string& json, const std::filesystem::path& workingDir);

// "host:port" or "[v6]:port" with a literal address; throws ConfigError naming `what` on anything else.
ControllerAddress parseHostPort(const std::string& text, const std::string& what);

} // namespace solvane::engine
