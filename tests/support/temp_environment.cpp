/*
 * Redirects the user folders for the whole process, and lets a scope change single variables by
 * recording each one's state before its first change.
 */
#include "support/temp_environment.h"

#include <QDir>

namespace solvane::test {

void isolateUserFolders() {
    // Static, so the folder outlives this call and is removed at process exit.
    static QTemporaryDir root;
    const QString base = root.path();
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LOCALAPPDATA"}) {
        const QString dir = base + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : previous_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void ScopedEnvironment::remember(const char* name) {
    // Only the first state counts: after setting 1 and then 2, the destructor restores what stood
    // before 1.
    if (previous_.contains(name))
        return;
    previous_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

void ScopedEnvironment::set(const char* name, const QString& value) {
    remember(name);
    qputenv(name, value.toUtf8());
}

void ScopedEnvironment::unset(const char* name) {
    remember(name);
    qunsetenv(name);
}

} // namespace solvane::test
