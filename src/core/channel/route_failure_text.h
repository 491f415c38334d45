#pragma once

#include <QString>

#include <exception>

namespace solvane {

// Why one route to the account service failed, in plain words a user can act on: another key than the
// pinned one, no HTTP/2, refused, timed out, unreachable, or the error's own text.
QString routeFailureText(std::exception_ptr error);

} // namespace solvane
