#include "utils/terminal_text.h"

namespace solvane {

QString terminalSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidiControl = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        const bool control = c.category() == QChar::Other_Control || bidiControl;
        if (!control || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            safe.append(c);
    }
    return safe;
}

} // namespace solvane
