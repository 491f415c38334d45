#pragma once

#include "engine_control/singbox_alert.h"

#include <QObject>

#include <memory>

namespace solvane {

// A broadcast of engine alerts. The platform keeps one as its controller; every listener gets its own stream
// (`listen`) that re-emits each `alert` of the controller while it lives, with no replay.
class SingBoxAlertStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::unique_ptr<SingBoxAlertStream> listen() const;

signals:
    void alert(solvane::SingBoxAlert alert);
};

} // namespace solvane
