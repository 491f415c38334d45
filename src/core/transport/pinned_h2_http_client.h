#pragma once

#include "transport/http_client.h"

#include <memory>

namespace solvane {

class PinnedIpH2ConnectionManager;

// The HTTP client of the account service: every request goes as one HTTP/2 stream over a connection of the
// pinned pool. Failures become TransportError; there is no fallback to HTTP/1.1.
class PinnedH2HttpClient : public HttpClient {
public:
    explicit PinnedH2HttpClient(std::shared_ptr<PinnedIpH2ConnectionManager> pool);
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    PinnedIpH2ConnectionManager& pool() const { return *pool_; }

private:
    std::shared_ptr<PinnedIpH2ConnectionManager> pool_;
};

} // namespace solvane
