#pragma once

namespace solvane::engine {

// Faults the client's tests can switch on through the environment; read when a service is created unless
// noted otherwise.
struct FaultSwitches {
    bool noControlApi = false; // SOLVANE_ENGINE_NO_CONTROL_API=1
    int controlApiDelayMs = 0; // SOLVANE_ENGINE_CONTROL_API_DELAY_MS=N
    bool failSelect = false;   // SOLVANE_ENGINE_FAIL_SELECT=1
    bool failStop = false;     // SOLVANE_ENGINE_FAIL_STOP=1, read when a stop is asked for

    static FaultSwitches fromEnvironment();
};

} // namespace solvane::engine
