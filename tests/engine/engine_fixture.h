#pragma once

#include "engine_library.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace solvane::test {

// A temporary base/working/temp folder tree handed to LibboxSetup once per test program.
class EngineFolders {
public:
    static EngineFolders& instance();
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path working() const { return root_ / "working"; }

private:
    EngineFolders();
    std::filesystem::path root_;
};

// Creates a service from `config`; on failure the test fails with the library's last error.
void* newServiceOrFail(const nlohmann::json& config);

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
};

} // namespace solvane::test
