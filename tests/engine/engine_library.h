#pragma once

#include <cstdint>
#include <string>

namespace solvane::test {

// The stand-in core opened through the system loader, as the client opens it.
class EngineLibrary {
public:
    using SetupFn = int32_t (*)(const char*, const char*, const char*);
    using StringFn = char* (*)();
    using FreeFn = void (*)(char*);
    using NewServiceFn = void* (*)(const char*);
    using ServiceFn = int32_t (*)(void*);
    using SelectFn = int32_t (*)(void*, const char*, const char*);

    // Opens the library once per process; aborts the test when an export is missing.
    static EngineLibrary& instance();

    // Resolves a symbol by name; null when missing.
    void* symbol(const char* name) const;

    // Calls a string-returning export and releases the result with LibboxFreeString.
    std::string take(StringFn fn) const;
    std::string lastError() const { return take(getLastError); }

    SetupFn setup = nullptr;
    StringFn getVersion = nullptr;
    StringFn getLastError = nullptr;
    FreeFn freeString = nullptr;
    NewServiceFn newService = nullptr;
    ServiceFn startService = nullptr;
    ServiceFn stopService = nullptr;
    ServiceFn pauseService = nullptr;
    ServiceFn resumeService = nullptr;
    SelectFn selectOutbound = nullptr;

private:
    EngineLibrary();
    void* handle_ = nullptr;
};

} // namespace solvane::test
