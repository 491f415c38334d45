#pragma once

#include <QString>
#include <QTextStream>

namespace solvane::cli {

// One line of live status, made terminal-safe: on a terminal it is rewritten in place; elsewhere every update
// that differs from the last one becomes a line of its own, so logs and pipes stay readable.
class StatusLine {
public:
    StatusLine(QTextStream& stream, bool isTerminal);
    ~StatusLine();

    void update(const QString& text);
    // Prints `text` as a permanent line above the status line.
    void println(const QString& text);
    // Ends the status line, leaving its last text on screen.
    void finish();

    // A bar of `width` cells for done/total, e.g. "[######    ]  60%".
    static QString bar(int done, int total, int width = 24);

private:
    QTextStream& stream_;
    bool isTerminal_;
    bool open_ = false;
    QString last_;
};

} // namespace solvane::cli
