/*
 * Prepares the engine library for tests: the first request for a service builds the folder tree
 * and runs the library's setup on it, and later requests reuse both. A folder or setup failure
 * throws, and the static is then built again on the next call.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace solvane::test {

EngineFolders& EngineFolders::instance() {
    static EngineFolders folders;
    return folders;
}

EngineFolders::EngineFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "solvane-engine-test.XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root_ = pattern;
    for (const char* sub : {"base", "working", "temp"})
        std::filesystem::create_directories(root_ / sub);
    auto& library = EngineLibrary::instance();
    const auto base = (root_ / "base").string();
    const auto working = (root_ / "working").string();
    const auto temp = (root_ / "temp").string();
    if (library.setup(base.c_str(), working.c_str(), temp.c_str()) != 0)
        throw std::runtime_error("LibboxSetup failed: " + library.lastError());
}

void* newServiceOrFail(const nlohmann::json& config) {
    EngineFolders::instance();
    auto& library = EngineLibrary::instance();
    void* service = library.newService(config.dump().c_str());
    // EXPECT_NE only records the failure, so the caller still receives the null pointer.
    EXPECT_NE(service, nullptr) << library.lastError();
    return service;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
    unsetenv(name_.c_str());
}

} // namespace solvane::test
