#include "password_prompt.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <array>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace solvane::cli {
namespace {

#ifndef _WIN32
// What the prompt's signal handlers need: the terminal as it was before the prompt, the terminal without
// echo, and the handlers the prompt replaced. Handlers make only async-signal-safe calls.
termios terminalBefore{};
termios terminalQuiet{};
constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
std::array<struct sigaction, kPromptSignals.size()> replacedHandlers{};

std::size_t indexOf(int signal) {
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i)
        if (kPromptSignals[i] == signal)
            return i;
    return 0;
}

// Ctrl-Z: stops the way the default action would, with echo back on while stopped, and turns echo off
// again when the program is resumed (fg), since the prompt is still waiting.
void stopWithEchoOn() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBefore);
    struct sigaction stopNow {};
    stopNow.sa_handler = SIG_DFL;
    sigemptyset(&stopNow.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stopNow, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalQuiet);
}

void onPromptSignal(int signal) {
    const int savedErrno = errno;
    if (signal == SIGTSTP) {
        stopWithEchoOn();
    } else {
        // Ends the program as the replaced handler would, with echo switched back on.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBefore);
        sigaction(signal, &replacedHandlers[indexOf(signal)], nullptr);
        raise(signal);
    }
    errno = savedErrno;
}
#endif

// Turns terminal echo off for its lifetime (when standard input is a terminal).
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        input_ = GetStdHandle(STD_INPUT_HANDLE);
        active_ = GetConsoleMode(input_, &mode_) && SetConsoleMode(input_, mode_ & ~DWORD(ENABLE_ECHO_INPUT));
#else
        active_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminalBefore) == 0;
        if (active_) {
            // Every signal that ends or stops the prompt puts echo back first.
            terminalQuiet = terminalBefore;
            terminalQuiet.c_lflag &= ~tcflag_t(ECHO);
            struct sigaction handler {};
            handler.sa_handler = onPromptSignal;
            handler.sa_flags = SA_RESTART; // the read of the password goes on after a resume
            sigemptyset(&handler.sa_mask);
            for (const int signal : kPromptSignals)
                sigaddset(&handler.sa_mask, signal);
            for (std::size_t i = 0; i < kPromptSignals.size(); ++i)
                sigaction(kPromptSignals[i], &handler, &replacedHandlers[i]);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalQuiet);
        }
#endif
    }
    ~EchoOff() {
        if (!active_)
            return;
#ifdef _WIN32
        SetConsoleMode(input_, mode_);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBefore);
        for (std::size_t i = 0; i < kPromptSignals.size(); ++i)
            sigaction(kPromptSignals[i], &replacedHandlers[i], nullptr);
#endif
        std::fputs("\n", stderr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE input_ = nullptr;
    DWORD mode_ = 0;
#endif
};

} // namespace

std::optional<QString> readLineFromStdin() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

std::optional<QString> promptPassword(const QString& prompt) {
    // Echo goes off before the prompt shows, so nothing typed after it appears on screen.
    const EchoOff echoOff;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return readLineFromStdin();
}

} // namespace solvane::cli
