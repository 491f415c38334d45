#pragma once

namespace solvane::test {

// On a crash (abort, segmentation fault, bus error, floating-point or illegal-instruction trap) prints which
// test was running and the call stack to the standard error before the process dies as it would have, so a
// rare crash on another machine can be told from its output. Called once from main(), after GoogleTest is
// initialised. Under AddressSanitizer its own reports are left in charge.
void reportCrashes();

} // namespace solvane::test
