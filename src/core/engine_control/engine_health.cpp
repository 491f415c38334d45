#include "engine_control/engine_health.h"

#include <QCoreApplication>

namespace solvane {

QString EngineHealth::problem() const {
    if (!serviceRunning)
        return QCoreApplication::translate("EngineHealth", "the engine is not running");
    if (!controlApiAnswers)
        return QCoreApplication::translate("EngineHealth", "the engine's control API does not answer");
    if (!proxyAccepts)
        return QCoreApplication::translate("EngineHealth", "the local proxy refuses connections");
    return {};
}

} // namespace solvane
