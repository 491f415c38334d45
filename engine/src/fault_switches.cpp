/*
 * Reads the fault switches from environment variables into a plain struct. Each call to
 * fromEnvironment() takes a fresh snapshot, so callers choose between keeping one and reading
 * again at the moment of use.
 */
#include "fault_switches.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace solvane::engine {

namespace {

// Only the exact text "1" switches a flag on; "true" or "01" leave it off.
bool flag(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

// A count of milliseconds from the environment; 0 when unset or not a number.
int milliseconds(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return 0;
    try {
        // stoi reads leading digits and ignores the rest, so "250ms" gives 250. The max turns "-5"
        // into 0, and text without a number or out of range throws and ends as 0.
        return std::max(0, std::stoi(value));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

FaultSwitches FaultSwitches::fromEnvironment() {
    FaultSwitches faults;
    faults.noControlApi = flag("SOLVANE_ENGINE_NO_CONTROL_API");
    faults.failSelect = flag("SOLVANE_ENGINE_FAIL_SELECT");
    faults.failStop = flag("SOLVANE_ENGINE_FAIL_STOP");
    faults.failSelectAll = flag("SOLVANE_ENGINE_FAIL_SELECT_ALL");
    faults.controlApiDelayMs = milliseconds("SOLVANE_ENGINE_CONTROL_API_DELAY_MS");
    faults.dieAfterMs = milliseconds("SOLVANE_ENGINE_DIE_AFTER_MS");
    faults.silenceApiAfterMs = milliseconds("SOLVANE_ENGINE_SILENCE_API_AFTER_MS");
    if (const char* path = std::getenv("SOLVANE_ENGINE_FAIL_START_FILE"))
        faults.failStartFile = path;
    return faults;
}

bool FaultSwitches::startRefused() const {
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined, so such a path does not block a start.
    std::error_code ignored;
    return !failStartFile.empty() && std::filesystem::exists(failStartFile, ignored);
}

} // namespace solvane::engine
