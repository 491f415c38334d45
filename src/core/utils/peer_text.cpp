#include "utils/peer_text.h"

#include <QStringList>

namespace solvane {
namespace {

const QString kEllipsis = QStringLiteral("…");

// `line` cut to at most kShownLineChars characters (never between the halves of a surrogate pair) and
// marked as cut.
QString shortLine(const QString& line) {
    if (line.size() <= kShownLineChars)
        return line;
    qsizetype end = kShownLineChars;
    if (line.at(end - 1).isHighSurrogate())
        --end;
    return line.left(end) + kEllipsis;
}

} // namespace

QString shownPeerText(const QString& text, int lines) {
    QStringList shown;
    bool more = false;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(from, end - from).trimmed();
        from = end + 1;
        if (line.isEmpty())
            continue;
        if (shown.size() == lines) {
            more = true;
            break;
        }
        shown << shortLine(line);
    }
    QString result = shown.join(QLatin1Char('\n'));
    if (more && !result.endsWith(kEllipsis))
        result += kEllipsis;
    return result;
}

} // namespace solvane
