/*
 * A GoogleTest listener keeps the current test's name in a static buffer, and one handler shared
 * by five fatal signals writes that name, the signal and the stack straight to the error
 * descriptor. The handler stays off stdio and the heap, which a crash may leave locked or corrupt.
 * Under AddressSanitizer the installer is empty, so no handler or listener is set up.
 */
#include "support/crash_report.h"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace solvane::test {

#if defined(__SANITIZE_ADDRESS__)

void reportCrashes() {}

#else

namespace {

// The running test's name, kept where the signal handler can read it without allocating.
char runningTest[512] = "(no test running)";

void writeText(const char* text) {
    std::size_t left = std::strlen(text);
    // write() may take only part of the text, so the loop advances until the rest is out; an error
    // ends it quietly.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

const char* nameOf(int signal) {
    switch (signal) {
    case SIGABRT:
        return "SIGABRT";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "SIGILL";
    }
}

void onCrash(int signal) {
    writeText("\n[ CRASH    ] ");
    writeText(runningTest);
    writeText(": ");
    writeText(nameOf(signal));
    writeText(", call stack:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // With the default action back, raising the same signal ends the process by it instead of
    // running this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class RunningTestName : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override {
        std::snprintf(runningTest, sizeof runningTest, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::snprintf(runningTest, sizeof runningTest, "(between tests)");
    }
};

} // namespace

void reportCrashes() {
    // backtrace() loads libgcc on its first call, which must not happen inside the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, &onCrash);
    // GoogleTest takes ownership of the listener.
    testing::UnitTest::GetInstance()->listeners().Append(new RunningTestName);
}

#endif

} // namespace solvane::test
