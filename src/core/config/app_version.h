#pragma once

#include <QString>

namespace solvane {

// The client's own version, compared with the operator's latest and shown by --version.
inline QString currentAppVersion() {
    return QStringLiteral("1.0.2");
}

} // namespace solvane
