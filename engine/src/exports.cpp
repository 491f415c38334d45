// The ten C exports of the library. Each one catches everything, so no exception reaches the host, and checks
// the handles it is given against the services it created.

#include "libbox.h"

#include "engine_config.h"
#include "engine_service.h"
#include "fault_switches.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace {

using solvane::engine::EngineService;
using solvane::engine::FaultSwitches;

// Guards the last error, the set of live services and the setup state below. It is not recursive,
// so succeed(), fail(), lookUp() and forget() must be called without holding it.
std::mutex gMutex;
std::string gLastError;
std::set<EngineService*> gServices;
std::filesystem::path gWorkingDir;
bool gSetUp = false;

// A host that exits without stopping its services still gets them stopped before the library's own statics
// go.
struct ServiceReaper {
    // gReaper is defined after the globals it uses, so it is destroyed before them. The set is
    // swapped out under the lock and the services are deleted after its release, because each
    // delete may wait for a service thread to end.
    ~ServiceReaper() {
        std::set<EngineService*> left;
        {
            std::lock_guard lock(gMutex);
            left.swap(gServices);
        }
        for (auto* service : left)
            delete service;
    }
} gReaper;

void succeed() {
    std::lock_guard lock(gMutex);
    gLastError.clear();
}

// Returns the code it was given, which lets an export record the message and leave in one
// statement.
int32_t fail(const std::string& message, int32_t code = 1) {
    std::lock_guard lock(gMutex);
    gLastError = message;
    return code;
}

// Handed out when memory runs out, so a returned string is never null; LibboxFreeString leaves it alone.
char gEmptyFallback[1] = {'\0'};

// Uses malloc because LibboxFreeString releases the result with free. The extra byte holds the
// terminator: "abc" takes 4 bytes.
char* copyString(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return gEmptyFallback;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Throws unless the path names an existing folder in which a file can be created. is_directory()
// gives false on an error too, so a folder that cannot be examined is reported like a missing one.
void checkFolder(const char* path, const char* what) {
    if (!path || !*path)
        throw std::runtime_error(std::string(what) + " is empty");
    const auto folder = std::filesystem::u8path(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw std::runtime_error(std::string(what) + " '" + path + "' is not an existing folder");
    // Permissions alone do not settle whether a write will work, so a file is really created and
    // then removed. Failing to remove it is ignored.
    const auto probe = folder / ".libbox-write-test";
    if (std::FILE* file = std::fopen(probe.string().c_str(), "wb")) {
        std::fclose(file);
        std::filesystem::remove(probe, ec);
    } else {
        throw std::runtime_error(std::string(what) + " '" + path + "' is not writable");
    }
}

// The service behind a handle, or null (with the last error set) for a handle this library did not give out.
EngineService* lookUp(void* handle) {
    std::lock_guard lock(gMutex);
    // The cast pointer is only compared with the entries of the set, not dereferenced, so a stale
    // handle can be refused without touching freed memory.
    auto* service = static_cast<EngineService*>(handle);
    if (!handle)
        gLastError = "service handle is null";
    else if (!gServices.contains(service))
        gLastError = "unknown or already stopped service handle";
    else
        return service;
    return nullptr;
}

void forget(EngineService* service) {
    std::lock_guard lock(gMutex);
    gServices.erase(service);
}

} // namespace

extern "C" {

// The three folders are checked before anything is stored, so a failed setup keeps the earlier
// working folder. Only the working path is remembered; the other two are just checked.
int32_t LibboxSetup(const char* basePath, const char* workingPath, const char* tempPath) {
    try {
        checkFolder(basePath, "base path");
        checkFolder(workingPath, "working path");
        checkFolder(tempPath, "temp path");
        {
            // This scope ends before succeed(), which takes the same mutex and would otherwise
            // deadlock.
            std::lock_guard lock(gMutex);
            gWorkingDir = std::filesystem::u8path(workingPath);
            gSetUp = true;
        }
        succeed();
        return 0;
    } catch (const std::exception& error) {
        return fail(std::string("setup failed: ") + error.what());
    } catch (...) {
        return fail("setup failed");
    }
}

char* LibboxGetVersion(void) {
    try {
        return copyString("solvane-engine " SOLVANE_ENGINE_VERSION);
    } catch (...) {
        return gEmptyFallback;
    }
}

// Reading the error does not clear it; the next successful call that goes through succeed() does.
// The caller gets its own copy, to be released with LibboxFreeString.
char* LibboxGetLastError(void) {
    try {
        std::lock_guard lock(gMutex);
        return copyString(gLastError);
    } catch (...) {
        return gEmptyFallback;
    }
}

void LibboxFreeString(char* text) {
    // The fallback is a static array that free() must not see. A null pointer needs no check,
    // since free() ignores it.
    if (text != gEmptyFallback)
        std::free(text);
}

void* LibboxNewService(const char* configJson) {
    try {
        if (!configJson) {
            fail("configuration is null");
            return nullptr;
        }
        std::filesystem::path workingDir;
        {
            std::lock_guard lock(gMutex);
            // Without a prior setup, relative rule-set paths are resolved against the process's
            // current folder.
            workingDir = gSetUp ? gWorkingDir : std::filesystem::current_path();
        }
        auto config = solvane::engine::parseEngineConfig(configJson, workingDir);
        // The new service is only built here; its listeners are bound by LibboxStartService. Its
        // address serves as the handle once it is in the set.
        auto* service = new EngineService(std::move(config));
        {
            std::lock_guard lock(gMutex);
            gServices.insert(service);
        }
        succeed();
        return service;
    } catch (const std::exception& error) {
        fail(std::string("create service: ") + error.what());
    } catch (...) {
        fail("create service: unknown failure");
    }
    return nullptr;
}

int32_t LibboxStartService(void* handle) {
    try {
        auto* service = lookUp(handle);
        // lookUp() has already recorded the reason, so calling fail() here would overwrite it.
        if (!service)
            return 1;
        // The environment is read again at each start, so creating or removing the named file
        // changes the outcome for a service that already exists.
        if (FaultSwitches::fromEnvironment().startRefused())
            return fail("start service: starting fails on purpose (SOLVANE_ENGINE_FAIL_START_FILE exists)");
        service->start();
        succeed();
        return 0;
    } catch (const std::exception& error) {
        return fail(std::string("start service: ") + error.what());
    } catch (...) {
        return fail("start service: unknown failure");
    }
}

int32_t LibboxStopService(void* handle) {
    try {
        auto* service = lookUp(handle);
        if (!service)
            return 1;
        // Checked before the handle is forgotten, so after this refusal the handle still works and
        // the stop can be repeated.
        if (FaultSwitches::fromEnvironment().failStop)
            return fail("stop service: the service refused to stop (SOLVANE_ENGINE_FAIL_STOP)");
        // The handle leaves the set before the delete, whose destructor stops the service and
        // joins its thread. Calls that arrive meanwhile get "unknown or already stopped" instead
        // of a half-destroyed object.
        forget(service);
        delete service;
        succeed();
        return 0;
    } catch (const std::exception& error) {
        return fail(std::string("stop service: ") + error.what());
    } catch (...) {
        return fail("stop service: unknown failure");
    }
}

int32_t LibboxPauseService(void* handle) {
    try {
        auto* service = lookUp(handle);
        if (!service)
            return 1;
        // running() only tells whether the service thread is still to be joined, so a service that
        // went through die() passes this check too.
        if (!service->running())
            return fail("pause service: the service is not running");
        succeed();
        return 0;
    } catch (...) {
        return fail("pause service: unknown failure");
    }
}

int32_t LibboxResumeService(void* handle) {
    try {
        auto* service = lookUp(handle);
        if (!service)
            return 1;
        if (!service->running())
            return fail("resume service: the service is not running");
        succeed();
        return 0;
    } catch (...) {
        return fail("resume service: unknown failure");
    }
}

int32_t LibboxSelectOutbound(void* handle, const char* groupTag, const char* outboundTag) {
    try {
        auto* service = lookUp(handle);
        if (!service)
            return 1;
        // select() takes std::string parameters, and building one from a null pointer is
        // undefined, so null tags are turned away first.
        if (!groupTag || !outboundTag)
            return fail("select outbound: group and outbound tags are required");
        if (FaultSwitches::fromEnvironment().failSelectAll)
            return fail("select outbound: node switching fails on purpose (SOLVANE_ENGINE_FAIL_SELECT_ALL)");
        service->select(groupTag, outboundTag);
        succeed();
        return 0;
    } catch (const std::exception& error) {
        return fail(std::string("select outbound: ") + error.what());
    } catch (...) {
        return fail("select outbound: unknown failure");
    }
}

} // extern "C"
