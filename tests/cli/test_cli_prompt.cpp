// The password prompt on a real terminal: every signal that ends or stops the prompt leaves the terminal
// echoing, and a prompt resumed after Ctrl-Z hides the password again.
#include <QByteArray>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads from `fd` until `expected` has arrived or `limitMs` has passed; what was read lands in `seen`.
bool readUntil(int fd, const QByteArray& expected, int limitMs, QByteArray* seen = nullptr) {
    QByteArray local;
    QByteArray& text = seen ? *seen : local;
    QElapsedTimer clock;
    clock.start();
    while (!text.contains(expected) && clock.elapsed() < limitMs) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval wait{0, 100000};
        if (select(fd + 1, &set, nullptr, nullptr, &wait) > 0) {
            char buffer[256];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            text.append(buffer, count);
        }
    }
    return text.contains(expected);
}

bool echoes(int terminal) {
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Waits until the terminal's echo flag is `on`, for at most `limitMs`.
bool echoBecomes(int terminal, bool on, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (echoes(terminal) == on)
            return true;
        usleep(20000);
    }
    return false;
}

// Waits for `child` to end, for at most `limitMs`; a child still running then is killed.
bool waitForEnd(pid_t child, int limitMs, int* status) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (waitpid(child, status, WNOHANG) == child)
            return true;
        usleep(20000);
    }
    ::kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

[[noreturn]] void execLogin() {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execl(SOLVANE_CLI_BINARY, SOLVANE_CLI_BINARY, "login", "someone@solvane.test",
          static_cast<char*>(nullptr));
    _exit(127);
}

struct EndingSignal {
    const char* name;
    int signal;
    char key; // typed at the terminal; 0: sent with kill()
};

class CliPromptEnds : public testing::TestWithParam<EndingSignal> {};

TEST_P(CliPromptEnds, TheSignalEndsTheProgramWithEchoBackOn) {
    const EndingSignal& ending = GetParam();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0)
        execLogin();
    ASSERT_TRUE(readUntil(terminal, QByteArray("密码: "), 30000)) << "the prompt appears";
    EXPECT_FALSE(echoes(terminal)) << "no echo while the password is typed";

    if (ending.key != 0)
        ASSERT_EQ(::write(terminal, &ending.key, 1), 1);
    else
        ASSERT_EQ(::kill(child, ending.signal), 0);
    int status = 0;
    ASSERT_TRUE(waitForEnd(child, 30000, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << "ends as the signal asks";
    EXPECT_TRUE(echoes(terminal)) << "echo is back on";
    ::close(terminal);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliPromptEnds,
                         testing::Values(EndingSignal{"CtrlC", SIGINT, '\x03'},
                                         EndingSignal{"CtrlBackslash", SIGQUIT, '\x1c'},
                                         EndingSignal{"Term", SIGTERM, 0}, EndingSignal{"Hangup", SIGHUP, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// A job-control shell in miniature on the terminal's session: it runs the CLI as a foreground job, and when
// the job stops it takes the terminal back, reports whether the terminal echoed while the job was stopped,
// and resumes the job in the foreground (fg). It ends with the job's exit code.
[[noreturn]] void runAsShell() {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        execLogin();
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job) {
        if (WIFEXITED(status))
            _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            _exit(100 + WTERMSIG(status));
        tcsetpgrp(STDIN_FILENO, getpgrp());
        std::printf("[stopped, echo %s]\n", echoes(STDIN_FILENO) ? "on" : "off");
        std::fflush(stdout);
        tcsetpgrp(STDIN_FILENO, job);
        kill(-job, SIGCONT);
    }
    _exit(99);
}

TEST(CliPrompt, CtrlZAndFgAtThePromptHideThePasswordAgainAndLeaveEchoAsItWas) {
    int terminal = -1;
    const pid_t shell = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0)
        runAsShell();
    QByteArray seen;
    ASSERT_TRUE(readUntil(terminal, QByteArray("密码: "), 30000, &seen)) << "the prompt appears";
    ASSERT_TRUE(echoBecomes(terminal, false, 5000)) << "no echo while the password is typed";

    const char suspend = '\x1a';
    ASSERT_EQ(::write(terminal, &suspend, 1), 1);
    ASSERT_TRUE(readUntil(terminal, QByteArray("[stopped, echo "), 10000, &seen)) << "Ctrl-Z stops the job";
    ASSERT_TRUE(readUntil(terminal, QByteArray("]\r\n"), 5000, &seen));
    EXPECT_TRUE(seen.contains("[stopped, echo on]"))
        << "the stopped job leaves the shell an echoing terminal";

    EXPECT_TRUE(echoBecomes(terminal, false, 5000)) << "after fg the password is hidden again";
    // An empty password ends the login before anything leaves the machine.
    ASSERT_EQ(::write(terminal, "\n", 1), 1);
    int status = 0;
    ASSERT_TRUE(waitForEnd(shell, 30000, &status)) << "the login goes on after fg and ends";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LT(WEXITSTATUS(status), 99) << "the job ended by itself, not by a signal";
    readUntil(terminal, QByteArray("请输入密码"), 5000, &seen);
    EXPECT_EQ(seen.count("密码: "), 1) << "the password is asked for once:\n" << seen.toStdString();
    EXPECT_TRUE(echoes(terminal)) << "echo is as it was before the prompt";
    ::close(terminal);
}

} // namespace
