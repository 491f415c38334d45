#include "fault_switches.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace solvane::engine {

namespace {

bool flag(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

} // namespace

FaultSwitches FaultSwitches::fromEnvironment() {
    FaultSwitches faults;
    faults.noControlApi = flag("SOLVANE_ENGINE_NO_CONTROL_API");
    faults.failSelect = flag("SOLVANE_ENGINE_FAIL_SELECT");
    faults.failStop = flag("SOLVANE_ENGINE_FAIL_STOP");
    if (const char* delay = std::getenv("SOLVANE_ENGINE_CONTROL_API_DELAY_MS")) {
        try {
            faults.controlApiDelayMs = std::max(0, std::stoi(delay));
        } catch (const std::exception&) {
            faults.controlApiDelayMs = 0;
        }
    }
    return faults;
}

} // namespace solvane::engine
