#include "password_prompt.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace solvane::cli {
namespace {

#ifndef _WIN32
// The terminal settings to put back when the user interrupts the prompt; only async-signal-safe calls.
termios interruptedTerminal{};
struct sigaction previousInterrupt {};

void restoreAndReraise(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &interruptedTerminal);
    sigaction(signal, &previousInterrupt, nullptr);
    raise(signal);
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
        active_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (active_) {
            // Ctrl-C at the prompt ends the program with echo switched back on.
            interruptedTerminal = saved_;
            struct sigaction onInterrupt {};
            onInterrupt.sa_handler = restoreAndReraise;
            sigemptyset(&onInterrupt.sa_mask);
            sigaction(SIGINT, &onInterrupt, &previousInterrupt);
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~EchoOff() {
        if (!active_)
            return;
#ifdef _WIN32
        SetConsoleMode(input_, mode_);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        sigaction(SIGINT, &previousInterrupt, nullptr);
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
#else
    termios saved_{};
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
