/*
 * Prepares text for terminal output: one function filters characters, the others measure and pad
 * by columns rather than by QString length.
 */
#include "utils/terminal_text.h"

#include <QList>

#include <algorithm>

namespace solvane {

QString terminalSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These characters have the category Format, not Control, so the category test alone would
        // let them through.
        const bool bidiControl = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        // Only the escape character itself goes: ESC followed by "[31mred" leaves "[31mred" as
        // plain text.
        const bool control = c.category() == QChar::Other_Control || bidiControl;
        if (!control || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            safe.append(c);
    }
    return safe;
}

namespace {

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int terminalWidth(const QString& text) {
    int columns = 0;
    // UCS-4 joins surrogate pairs, so U+1F600 is tested once and counts two columns.
    for (const uint c : text.toUcs4())
        columns += isWide(c) ? 2 : 1;
    return columns;
}

QString padToWidth(const QString& text, int columns) {
    // "香港" takes 4 columns, so padding to 6 adds two spaces; text already too wide is returned
    // uncut.
    return text + QString(std::max(0, columns - terminalWidth(text)), QLatin1Char(' '));
}

} // namespace solvane
