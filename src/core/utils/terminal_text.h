#pragma once

#include <QString>

namespace solvane {

// Text from a peer made safe for a terminal: control characters (escape sequences included) and bidirectional
// overrides are dropped, line breaks and tabs kept.
QString terminalSafe(const QString& text);

} // namespace solvane
