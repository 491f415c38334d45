#pragma once

namespace solvane {

// What a call to the account service does, which decides whether the route chain may send it again on
// another route after a failure.
//   Read:  only reads; after any route failure it moves on to the next route.
//   Write: changes something (an order, an account, a session, an invite code); it moves on only when it
//          provably did not reach the service, and otherwise fails back to its caller, so that nothing is
//          done twice.
enum class CallKind { Read, Write };

} // namespace solvane
