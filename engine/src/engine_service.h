#pragma once

#include "asio.h"
#include "connection_registry.h"
#include "control_api.h"
#include "delay_tester.h"
#include "engine_config.h"
#include "fault_switches.h"
#include "mixed_inbound.h"
#include "outbound_dialer.h"
#include "proxy_context.h"
#include "router.h"
#include "traffic_counter.h"

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace solvane::engine {

// One service built from a configuration: its inbounds, control API and outbounds, served on a thread of
// its own once started. Start, stop and selection are called from the host's thread.
class EngineService {
public:
    explicit EngineService(EngineConfig config);
    ~EngineService();
    EngineService(const EngineService&) = delete;
    EngineService& operator=(const EngineService&) = delete;

    // Returns once every listener is bound; throws std::runtime_error naming the address that failed.
    void start();
    // Closes every listener and connection and ends the service thread.
    void stop();
    // What a core that died leaves behind (on the service thread): every listener and connection closed, the
    // handle still to be stopped by its host.
    void die();
    // Closes the local proxy's listeners only (on the service thread): new connections are refused.
    void closeProxy();
    bool running() const { return thread_.joinable(); }
    // Throws std::runtime_error for an unknown group or a tag that is not its member.
    void select(const std::string& group, const std::string& member);

private:
    // Declared before the I/O context: connection frames that it destroys last still reach these.
    FaultSwitches faults_;
    std::unique_ptr<asio::ssl::context> tlsContext_;
    Router router_;
    TrafficCounter traffic_;
    ConnectionRegistry registry_;
    OutboundDialer dialer_;
    ProxyContext context_;
    DelayTester delayTester_;

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::unique_ptr<MixedInbound>> inbounds_;
    std::unique_ptr<ControlApi> controlApi_;
    std::unique_ptr<asio::steady_timer> dieTimer_;
    std::unique_ptr<asio::steady_timer> silenceTimer_;
    std::thread thread_;
};

} // namespace solvane::engine
