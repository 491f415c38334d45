#pragma once

#include <QString>

namespace solvane {

// Text from a peer made safe for a terminal: control characters (escape sequences included) and bidirectional
// overrides are dropped, line breaks and tabs kept.
QString terminalSafe(const QString& text);

// The columns `text` takes in a terminal: East Asian wide characters (CJK, Hangul, full-width forms) take
// two.
int terminalWidth(const QString& text);
// `text` padded with spaces to `columns` terminal columns.
QString padToWidth(const QString& text, int columns);

} // namespace solvane
