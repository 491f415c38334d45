#pragma once

// Command line and fixed loopback topology of the devstack.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace solvane::devstack {

struct DevstackOptions {
    std::filesystem::path stateDir;
    std::filesystem::path profilePath;
    bool reset = false;
    bool quiet = false; // no access log lines
    // "--fault IP:settings": fault settings per account-service listener (see ListenerFaults).
    std::vector<std::pair<std::string, std::string>> faults;
    // "--edge IP:settings": behaviour settings per edge address (see EdgeBehaviour).
    std::vector<std::pair<std::string, std::string>> edges;
    // "--doh MODE": answer mode of the DoH endpoint (see DohService).
    std::string dohMode = "normal";

    // Topology (all on loopback).
    std::string frontHost = "api.solvane.test";
    std::string fallbackHost = "fallback.solvane.test";
    std::vector<std::string> pinnedIps{"127.0.0.11", "127.0.0.12", "127.0.0.13"};
    std::vector<std::string> fallbackIps{"127.0.0.21", "127.0.0.22"};
    unsigned short apiPort = 443;
    std::string dohIp = "127.0.0.53";
    std::string plainDnsIp = "127.0.0.52"; // dnsmasq, UDP and TCP port 53
    std::string webIp = "127.0.0.2";       // checkout page and the 204 delay-test endpoint
    unsigned short webPort = 8080;
    std::string adminIp = "127.0.0.2";
    unsigned short adminPort = 9099;
    std::string socksRelayIp = "127.0.0.31";
    unsigned short socksRelayPort = 1080;
    std::string httpRelayIp = "127.0.0.32";
    unsigned short httpRelayPort = 3128;
    unsigned short mixedPort = 7890;   // the stand-in core's mixed inbound in the subscription
    std::string chatIp = "127.0.0.41"; // support-chat server: HTTPS + wss on 443, plain HTTP + ws on 3000
    unsigned short chatTlsPort = 443;
    unsigned short chatPlainPort = 3000;
    std::string chatHost = "chat.solvane.test";
    std::string chatInboxToken = "SolvaneDevstackInbox0001";
    std::string edgePrefix = "127.0.1."; // edges on edgePrefix + 1 .. edgeCount
    int edgeCount = 64;
    std::vector<unsigned short> edgePorts{8443, 2053, 8080};
    std::vector<std::string> edgeServerNames{"cdn-a.solvane.test", "cdn-b.solvane.test",
                                             "cdn-c.solvane.test"};

    std::string officialSiteUrl() const { return "http://" + webIp + ":" + std::to_string(webPort) + "/"; }
    std::string webBaseUrl() const { return "http://" + webIp + ":" + std::to_string(webPort); }
    std::string chatBaseUrl() const { return "https://" + chatIp; }
    std::string chatPlainUrl() const { return "http://" + chatIp + ":" + std::to_string(chatPlainPort); }
    std::string adminUrl() const { return "http://" + adminIp + ":" + std::to_string(adminPort); }

    // Parses argv; throws std::invalid_argument with a usage hint on bad input.
    static DevstackOptions parse(int argc, char** argv);
    static std::string usage();
};

} // namespace solvane::devstack
