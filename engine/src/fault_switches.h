#pragma once

#include <string>

namespace solvane::engine {

// Faults the client's tests can switch on through the environment; read when a service is created unless
// noted otherwise.
struct FaultSwitches {
    bool noControlApi = false;  // SOLVANE_ENGINE_NO_CONTROL_API=1
    int controlApiDelayMs = 0;  // SOLVANE_ENGINE_CONTROL_API_DELAY_MS=N
    bool failSelect = false;    // SOLVANE_ENGINE_FAIL_SELECT=1
    bool failSelectAll = false; // SOLVANE_ENGINE_FAIL_SELECT_ALL=1, read at each switch
    bool failStop = false;      // SOLVANE_ENGINE_FAIL_STOP=1, read when a stop is asked for
    int dieAfterMs = 0;         // SOLVANE_ENGINE_DIE_AFTER_MS=N: the service stops by itself N ms after start
    int silenceApiAfterMs = 0;  // SOLVANE_ENGINE_SILENCE_API_AFTER_MS=N: the control API stops answering
    std::string failStartFile;  // SOLVANE_ENGINE_FAIL_START_FILE=PATH: starts fail while PATH exists

    static FaultSwitches fromEnvironment();
    // Whether a start must fail now (failStartFile names a file that exists).
    bool startRefused() const;
};

} // namespace solvane::engine
