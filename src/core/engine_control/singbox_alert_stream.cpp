#include "engine_control/singbox_alert_stream.h"

namespace solvane {

// The listener is the receiver of the connection, so destroying it disconnects it; the caller owns
// it.
std::unique_ptr<SingBoxAlertStream> SingBoxAlertStream::listen() const {
    auto listener = std::make_unique<SingBoxAlertStream>();
    connect(this, &SingBoxAlertStream::alert, listener.get(), &SingBoxAlertStream::alert);
    return listener;
}

} // namespace solvane
