#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace solvane {

class PathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LocalDataEnvironment {
    // Reads an environment variable; absent when it is not set.
    std::function<std::optional<QString>(const char*)> variable;
    bool windows = false;
    // The platform's per-user data folder (used on systems other than Windows); empty when there is none.
    QString platformDataDir;

    static LocalDataEnvironment current();
};

// The local application data folder that holds the engine folders and the rule files:
// a non-empty LOCALAPPDATA; otherwise on Windows USERPROFILE\AppData\Local; on other systems the platform's
// per-user data folder. Throws PathError("LOCALAPPDATA environment variable not found") when none exists.
QString localAppDataDir(const LocalDataEnvironment& environment = LocalDataEnvironment::current());

} // namespace solvane
