#pragma once

// The diagnostics a user sends to support: one archive with the rotated logs and a summary of this
// installation (versions, system, route, engine state, settings and preferences). Nothing secret or personal
// goes into the summary: values that are or may be either are replaced by a marker.

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>

namespace solvane {

class ConnectionController;
class PreferenceStore;
class SPX;
struct Settings;

// Stands for a value left out of the summary.
inline const QString kHiddenValue = QStringLiteral("[hidden]");

// The archive could not be written (the text says why and names the file; it holds nothing secret).
class DiagnosticsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DiagnosticsFacts {
    QString appVersion;
    QString system; // operating system, kernel, architecture, Qt version
    QString routeMode;
    QString stickyIp;         // empty when none
    QString currentIp;        // empty when none
    QString lastRouteFailure; // empty when none failed
    QString engineState;
    QString engineFailure; // empty unless the state is Failed
    QList<std::pair<QString, QString>> settings;
    QList<std::pair<QString, QString>> preferences;
};

// The profile's settings as "key", "value" pairs: addresses, limits and counts as they are; keys, tokens,
// pins, e-mail addresses and file paths as kHiddenValue.
QList<std::pair<QString, QString>> summarisedSettings(const Settings& settings);
// Every preference's key; numbers as they are, texts and lists as kHiddenValue.
QList<std::pair<QString, QString>> summarisedPreferences(const PreferenceStore& preferences);

DiagnosticsFacts collectDiagnostics(const Settings& settings, const PreferenceStore& preferences,
                                    const SPX& spx, const ConnectionController& connection);
// The summary as the archive's summary.txt holds it.
QString summaryText(const DiagnosticsFacts& facts, const QString& writtenAt);

// Writes `target` (a zip archive): summary.txt and every log file in `logFolder` (solvane*.log*) under
// logs/. Replaces an existing file only once the new one is complete. Throws DiagnosticsError.
void writeDiagnosticsArchive(const QString& target, const DiagnosticsFacts& facts, const QString& logFolder);

// A file name for a new archive, "solvane-diagnostics-YYYYMMDD-HHMMSS.zip" (local time).
QString defaultDiagnosticsFileName();

} // namespace solvane
