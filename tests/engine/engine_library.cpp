/*
 * Loads the engine library at run time and binds its exports to typed function pointers, which
 * tests call through one shared instance. A failed load or a missing required export prints to
 * stderr and aborts, so the bound pointers need no null check. Strings from the library are
 * copied, then handed back to it.
 */
#include "engine_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace solvane::test {

namespace {

template <typename Fn> Fn resolve(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (!address) {
        std::fprintf(stderr, "export %s is missing from %s\n", name, SOLVANE_ENGINE_LIBRARY);
        std::abort();
    }
    return reinterpret_cast<Fn>(address);
}

} // namespace

EngineLibrary& EngineLibrary::instance() {
    static EngineLibrary library;
    return library;
}

EngineLibrary::EngineLibrary() {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call.
    handle_ = dlopen(SOLVANE_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        std::fprintf(stderr, "cannot load %s: %s\n", SOLVANE_ENGINE_LIBRARY, dlerror());
        std::abort();
    }
    setup = resolve<SetupFn>(handle_, "LibboxSetup");
    getVersion = resolve<StringFn>(handle_, "LibboxGetVersion");
    getLastError = resolve<StringFn>(handle_, "LibboxGetLastError");
    freeString = resolve<FreeFn>(handle_, "LibboxFreeString");
    newService = resolve<NewServiceFn>(handle_, "LibboxNewService");
    startService = resolve<ServiceFn>(handle_, "LibboxStartService");
    stopService = resolve<ServiceFn>(handle_, "LibboxStopService");
    pauseService = resolve<ServiceFn>(handle_, "LibboxPauseService");
    resumeService = resolve<ServiceFn>(handle_, "LibboxResumeService");
    selectOutbound = resolve<SelectFn>(handle_, "LibboxSelectOutbound");
}

void* EngineLibrary::symbol(const char* name) const {
    // Bypasses resolve, so probing for an absent export does not abort.
    return dlsym(handle_, name);
}

std::string EngineLibrary::take(StringFn fn) const {
    char* text = fn();
    if (!text)
        return "<null>";
    // Copy first: text must not be read after freeString.
    std::string copy(text);
    freeString(text);
    return copy;
}

} // namespace solvane::test
