#pragma once

#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace solvane {

class H2Connection;

// One pooled HTTP/2 connection with its idle bookkeeping: it closes after `idleTimeout` without streams,
// measured from the last hand-out or the last transition to idle.
class H2TransportState {
public:
    H2TransportState(std::shared_ptr<H2Connection> connection, std::chrono::milliseconds idleTimeout);
    ~H2TransportState();
    H2TransportState(const H2TransportState&) = delete;
    H2TransportState& operator=(const H2TransportState&) = delete;

    // Hands the connection out: marks it active and restarts the idle clock.
    std::shared_ptr<H2Connection> active();
    void onActiveChanged(bool isActive);
    void scheduleClose(std::function<void()> onClose);
    void dispose();

    const std::shared_ptr<H2Connection>& connection() const { return connection_; }
    bool isActive() const { return isActive_; }

private:
    std::shared_ptr<H2Connection> connection_;
    std::chrono::milliseconds idleTimeout_;
    bool isActive_ = true;
    qint64 idleSinceMs_;
    std::unique_ptr<QTimer> closeTimer_;
};

} // namespace solvane
