#pragma once

#include <QString>

namespace solvane {

// What is alive of an engine that should be running: the service itself, its control API and its local
// proxy. A part the configuration does not have counts as alive.
struct EngineHealth {
    bool serviceRunning = false;
    bool controlApiAnswers = false;
    bool proxyAccepts = false;

    bool alive() const { return serviceRunning && controlApiAnswers && proxyAccepts; }
    // The first failing part in words, for the log and the failure reason; empty when alive.
    QString problem() const;
};

} // namespace solvane
