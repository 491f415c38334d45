/*
 * Keeps one status text current: update() skips a repeat and marks the line open on a terminal,
 * println() clears and redraws an open line around its text, and finish(), also run by the
 * destructor, closes it so later output starts on a fresh line.
 */
#include "status_line.h"

#include "utils/terminal_text.h"

#include <algorithm>

namespace solvane::cli {

StatusLine::StatusLine(QTextStream& stream, bool isTerminal) : stream_(stream), isTerminal_(isTerminal) {}

StatusLine::~StatusLine() {
    finish();
}

void StatusLine::update(const QString& line) {
    const QString text = terminalSafe(line);
    if (text == last_)
        return;
    last_ = text;
    if (isTerminal_) {
        stream_ << "\r\033[K" << text;
        open_ = true;
    } else {
        stream_ << text << '\n';
    }
    stream_.flush();
}

void StatusLine::println(const QString& text) {
    if (isTerminal_ && open_)
        stream_ << "\r\033[K";
    stream_ << terminalSafe(text) << '\n';
    if (isTerminal_ && open_)
        stream_ << last_;
    stream_.flush();
}

void StatusLine::finish() {
    if (isTerminal_ && open_) {
        stream_ << '\n';
        stream_.flush();
    }
    open_ = false;
}

QString StatusLine::bar(int done, int total, int width) {
    const double share = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : 0.0;
    // Adding 0.5 rounds to the nearest cell: 3 of 10 at width 24 is 7.2, so 7 cells and 30%.
    const int filled = int(share * width + 0.5);
    return QStringLiteral("[%1%2] %3%")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
        .arg(int(share * 100 + 0.5), 3);
}

} // namespace solvane::cli
