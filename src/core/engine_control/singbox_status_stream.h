#pragma once

#include "engine_control/singbox_status.h"

#include <QObject>

namespace solvane {

class ClashApiService;

// One listener's view of the engine's live traffic: emits `status` for every traffic sample the control API
// delivers while this object lives (no replay of earlier samples). Destroying it ends the subscription.
class SingBoxStatusStream : public QObject {
    Q_OBJECT
public:
    explicit SingBoxStatusStream(const ClashApiService& source, QObject* parent = nullptr);

signals:
    void status(solvane::SingBoxStatus status);
};

} // namespace solvane
