#include "transport/h2_transport_state.h"

#include "transport/h2_connection.h"

namespace solvane {

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Replaces `timer` by a fresh single-shot timer. The old one may be the sender of the signal running right
// now, so the event loop deletes it.
QTimer& freshTimer(std::unique_ptr<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    return *timer;
}

} // namespace

H2TransportState::H2TransportState(std::shared_ptr<H2Connection> connection,
                                   std::chrono::milliseconds idleTimeout)
    : connection_(std::move(connection)), idleTimeout_(idleTimeout), idleSinceMs_(nowMs()) {}

H2TransportState::~H2TransportState() {
    dispose();
}

std::shared_ptr<H2Connection> H2TransportState::active() {
    isActive_ = true;
    idleSinceMs_ = nowMs();
    return connection_;
}

void H2TransportState::onActiveChanged(bool isActive) {
    isActive_ = isActive;
    if (!isActive)
        idleSinceMs_ = nowMs();
}

void H2TransportState::scheduleClose(std::function<void()> onClose) {
    QTimer& timer = freshTimer(closeTimer_);
    QObject::connect(&timer, &QTimer::timeout, [this, onClose] {
        if (isActive_) {
            scheduleClose(onClose);
            return;
        }
        const qint64 elapsed = nowMs() - idleSinceMs_;
        if (elapsed < idleTimeout_.count()) {
            QTimer& last = freshTimer(closeTimer_);
            QObject::connect(&last, &QTimer::timeout, onClose);
            last.start(std::chrono::milliseconds(idleTimeout_.count() - elapsed));
            return;
        }
        onClose();
    });
    timer.start(idleTimeout_);
}

void H2TransportState::dispose() {
    if (closeTimer_) {
        closeTimer_->stop();
        // The timer may be the sender of the signal running right now; let the event loop delete it.
        closeTimer_.release()->deleteLater();
    }
    if (connection_)
        connection_->finish();
}

} // namespace solvane
