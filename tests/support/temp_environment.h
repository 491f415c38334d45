#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace solvane::test {

// Points HOME, the XDG folders and LOCALAPPDATA at a fresh temporary folder for the whole test process, so
// nothing reads or writes the user's own files. Called once from main().
void isolateUserFolders();

// Sets environment variables for one scope and restores the previous values afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<QByteArray, std::optional<QByteArray>> previous_;
};

} // namespace solvane::test
