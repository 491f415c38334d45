#pragma once

// The base of test suites against the devstack's support-chat server: one devstack process and its chat
// console for the whole suite, started before the suite's first test and stopped after its last. A warning
// Qt itself gives during the suite fails it.

#include "devstack/chat_console.h"
#include "devstack/devstack_process.h"
#include "support/pump.h"
#include "support/qt_warnings.h"

#include <gtest/gtest.h>

namespace solvane::test {

class ChatDevstackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        qtWarnings_ = new QtWarningTrap();
        devstack_ = new DevstackProcess();
        console_ = new ChatConsole(*devstack_);
    }
    static void TearDownTestSuite() {
        delete console_;
        console_ = nullptr;
        delete devstack_;
        devstack_ = nullptr;
        // Qt ends the network thread of a manager that is gone on its own: the suite's warnings are all in
        // once it has.
        EXPECT_TRUE(pumpUntil(&networkThreadsEnded)) << "a network thread never ended";
        EXPECT_TRUE(qtWarnings_->lines().isEmpty())
            << qtWarnings_->lines().join(QLatin1Char('\n')).toStdString();
        delete qtWarnings_;
        qtWarnings_ = nullptr;
    }

public:
    // Public so that helpers beside a suite's tests reach them too.
    static inline DevstackProcess* devstack_ = nullptr;
    static inline ChatConsole* console_ = nullptr;

private:
    static inline QtWarningTrap* qtWarnings_ = nullptr;
};

} // namespace solvane::test
