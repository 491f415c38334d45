// The password prompt on a real terminal: Ctrl-C at the prompt ends the program with echo switched back on.
#include <QByteArray>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads from `fd` until `expected` has arrived or `limitMs` has passed.
bool readUntil(int fd, const QByteArray& expected, int limitMs) {
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval wait{0, 100000};
        if (select(fd + 1, &set, nullptr, nullptr, &wait) > 0) {
            char buffer[256];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            seen.append(buffer, count);
            if (seen.contains(expected))
                return true;
        }
    }
    return false;
}

TEST(CliPrompt, CtrlCAtThePasswordPromptLeavesTheTerminalEchoing) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(SOLVANE_CLI_BINARY, SOLVANE_CLI_BINARY, "login", "someone@solvane.test",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(readUntil(terminal, QByteArray("密码: "), 30000)) << "the prompt appears";
    termios during{};
    ASSERT_EQ(tcgetattr(terminal, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "no echo while the password is typed";

    const char interrupt = '\x03';
    ASSERT_EQ(::write(terminal, &interrupt, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "ends as interrupted";
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back on";
    ::close(terminal);
}

} // namespace
