#pragma once

// The base of test suites against the devstack's support-chat server: one devstack process and its chat
// console for the whole suite, started before the suite's first test and stopped after its last.

#include "devstack/chat_console.h"
#include "devstack/devstack_process.h"

#include <gtest/gtest.h>

namespace solvane::test {

class ChatDevstackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess();
        console_ = new ChatConsole(*devstack_);
    }
    static void TearDownTestSuite() {
        delete console_;
        console_ = nullptr;
        delete devstack_;
        devstack_ = nullptr;
    }

public:
    // Public so that helpers beside a suite's tests reach them too.
    static inline DevstackProcess* devstack_ = nullptr;
    static inline ChatConsole* console_ = nullptr;
};

} // namespace solvane::test
