#pragma once

// Reads an XDG desktop entry as a desktop does, independently of the code that writes it: the groups' keys
// with the string escapes undone, and the Exec key split into its arguments by the quoting rules
// freedesktop.org sets for desktop entries.

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvane::test {

struct DesktopEntry {
    QString firstGroup;
    QMap<QString, QString> keys; // of the first group
};

inline QString unescapeDesktopString(const QString& raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next; // "\\" and, leniently, anything else
    }
    return out;
}

// None when the line cannot be split (an unterminated quote, a bad escape inside quotes).
inline std::optional<QStringList> execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size())
                    return std::nullopt;
                const QChar next = exec[++i];
                if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                    return std::nullopt;
                current += next;
            } else {
                current += c;
            }
        } else if (c == u' ') {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
            continue;
        } else if (c == u'"') {
            inQuotes = true;
        } else {
            current += c;
        }
        started = true;
    }
    if (inQuotes)
        return std::nullopt;
    if (started)
        arguments.append(current);
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

inline std::optional<DesktopEntry> readDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    bool inFirstGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inFirstGroup = entry.firstGroup.isEmpty();
            if (inFirstGroup)
                entry.firstGroup = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || entry.firstGroup.isEmpty())
            return std::nullopt; // a key before any group, or a line that is neither
        if (inFirstGroup)
            entry.keys.insert(line.left(equals).trimmed(),
                              unescapeDesktopString(line.mid(equals + 1).trimmed()));
    }
    return entry;
}

} // namespace solvane::test
