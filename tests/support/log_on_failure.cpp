/*
 * A GoogleTest listener opens a log capture when a test starts and, at its end, prints the
 * captured lines if the test failed, then drops the capture so that no line carries over into the
 * next test's report.
 */
#include "support/log_on_failure.h"

#include "infra/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace solvane::test {
namespace {

class LogOnFailure : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { capture_.emplace(); }

    void OnTestEnd(const testing::TestInfo& test) override {
        if (capture_ && test.result()->Failed()) {
            std::fprintf(stderr, "[ LOG      ] %s.%s\n", test.test_suite_name(), test.name());
            for (const QString& line : capture_->lines())
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        capture_.reset();
    }

private:
    std::optional<LogCapture> capture_;
};

} // namespace

void printLogOnFailure() {
    // Returning here leaves the listener out, so nothing is captured per test.
    if (qEnvironmentVariableIntValue("SOLVANE_TEST_LOG") == 1)
        return;
    setDebugOutput(false);
    testing::UnitTest::GetInstance()->listeners().Append(new LogOnFailure);
}

} // namespace solvane::test
