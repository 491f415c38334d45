#pragma once

// Plain DNS on loopback: dnsmasq from the system, as a child process listening on UDP and TCP port 53 of one
// address, answering the fallback host with the fallback listeners' addresses and nothing else (no upstream,
// no hosts file, no cache of anything outside). Its modes:
//   normal  answers
//   silent  takes every query and answers none (the child is stopped, so its sockets stay bound)
// Without a dnsmasq binary, or when it cannot bind, the devstack runs without plain DNS and says so once.

#include "devstack/devstack_options.h"

#include <sys/types.h>

#include <string>

namespace solvane::devstack {

class PlainDnsServer {
public:
    explicit PlainDnsServer(const DevstackOptions& options);
    ~PlainDnsServer();
    PlainDnsServer(const PlainDnsServer&) = delete;
    PlainDnsServer& operator=(const PlainDnsServer&) = delete;

    // Starts dnsmasq and waits up to 5 s for it to bind; returns an empty text on success, otherwise why not.
    std::string start();
    void stop();
    bool running() const { return pid_ > 0; }
    // Throws std::invalid_argument for an unknown mode; a mode set without a running server is remembered.
    void setMode(const std::string& mode);
    const std::string& mode() const { return mode_; }

private:
    const DevstackOptions& options_;
    pid_t pid_ = -1;
    std::string mode_ = "normal";
};

} // namespace solvane::devstack
