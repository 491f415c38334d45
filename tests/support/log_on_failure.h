#pragma once

namespace solvane::test {

// Keeps the client's log lines of each test and prints them after the test only when it failed: a passing
// test prints nothing of its own, so a crash's last words stay within the first lines of a run's output.
// SOLVANE_TEST_LOG=1 prints every line as it is logged instead. Called once from main(), after GoogleTest is
// initialised.
void printLogOnFailure();

} // namespace solvane::test
