/*
 * Chooses the local data folder from an environment handed in as a value, so the choice does not
 * depend on the real process environment.
 */
#include "infra/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace solvane {

LocalDataEnvironment LocalDataEnvironment::current() {
    LocalDataEnvironment environment;
    environment.variable = [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
#ifdef Q_OS_WIN
    environment.windows = true;
#else
    environment.platformDataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return environment;
}

QString localAppDataDir(const LocalDataEnvironment& environment) {
    // A variable that is set but empty counts as missing and leads on to the next source.
    if (const auto value = environment.variable("LOCALAPPDATA"); value && !value->isEmpty())
        return QDir::cleanPath(*value);
    if (environment.windows) {
        // On Windows a profile of C:\Users\me gives C:/Users/me/AppData/Local, as cleanPath also
        // turns the separators round.
        if (const auto profile = environment.variable("USERPROFILE"); profile && !profile->isEmpty())
            return QDir::cleanPath(*profile + QStringLiteral("/AppData/Local"));
    } else if (!environment.platformDataDir.isEmpty()) {
        return QDir::cleanPath(environment.platformDataDir);
    }
    throw PathError("LOCALAPPDATA environment variable not found");
}

} // namespace solvane
