/*
 * Reports a single cause, testing the service first because health() leaves the other two flags
 * false when the engine is not running.
 */
#include "engine_control/engine_health.h"

namespace solvane {

QString EngineHealth::problem() const {
    if (!serviceRunning)
        return QStringLiteral("the engine is not running");
    if (!controlApiAnswers)
        return QStringLiteral("the engine's control API does not answer");
    if (!proxyAccepts)
        return QStringLiteral("the local proxy refuses connections");
    return {};
}

} // namespace solvane
