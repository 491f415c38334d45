#pragma once

// Runs the event loop until a condition holds or a safety limit passes (a limit for a hung test, never a
// timing check). Returns whether the condition held.

#include <QTest>

#include <chrono>
#include <functional>

namespace solvane::test {

inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return QTest::qWaitFor(condition, int(limit.count()));
}

} // namespace solvane::test
