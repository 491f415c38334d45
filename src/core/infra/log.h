#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace solvane {

// Writes one diagnostic line "[tag] text" to the debug output, the rotating log file and every capture.
// This is the only way the client writes diagnostics.
void log(const QString& tag, const QString& text);

// Options of the rotating log file. Without a call to configureLogFile nothing is written to disk.
struct LogFileOptions {
    QString path;
    qint64 maxBytes = 1024 * 1024;
    int keepFiles = 3;
};
void configureLogFile(const LogFileOptions& options);
// The folder of the configured log file and its rotated copies; empty when lines go to no file.
QString logFolder();
// Writes the lines waiting for the next turn of the event loop now.
void flushLog();
// Whether lines also go to the debug output (on by default; the command-line client turns it off).
void setDebugOutput(bool enabled);
bool debugOutputEnabled();

// Collects every line logged while it lives (all threads), in order.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines beginning with "[tag] ", without that prefix.
    QStringList linesOf(const QString& tag) const;
    bool contains(const QString& fragment) const;
    void clear();

    struct State; // shared with the log sinks

private:
    State* state_;
};

} // namespace solvane
