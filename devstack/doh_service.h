#pragma once

// The DNS-over-HTTPS JSON endpoint ("/resolve" and "/dns-query", "?name=…&type=A"). It answers the fallback
// host with the fallback listeners' addresses; the mode changes that answer:
//   normal  A records of the fallback listeners
//   cname   a CNAME record first, then the A records
//   empty   Status 0 without "Answer"
//   503     HTTP 503
// Other names answer Status 3 (NXDOMAIN).

#include "devstack/devstack_options.h"
#include "devstack/http_message.h"

#include <string>

namespace solvane::devstack {

class DohService {
public:
    explicit DohService(const DevstackOptions& options);

    HttpResponse handle(const HttpRequest& request) const;
    // Throws std::invalid_argument for an unknown mode.
    void setMode(const std::string& mode);
    const std::string& mode() const { return mode_; }

private:
    const DevstackOptions& options_;
    std::string mode_ = "normal";
};

} // namespace solvane::devstack
