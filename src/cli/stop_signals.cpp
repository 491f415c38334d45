/*
 * Carries SIGINT and SIGTERM out of signal context: the handler writes the signal number as one
 * byte into a socket pair, and a notifier on the other end reads it on the event loop and emits
 * stopRequested.
 */
#include "stop_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane::cli {
namespace {

int pipeEnds[2] = {-1, -1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

void forward(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &number, 1);
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // Without the pair no handler is installed, and the null notifier_ tells the destructor there
    // is nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(pipeEnds[1], &number, 1) == 1)
            emit stopRequested(number);
    });
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    if (!notifier_)
        return;
    // The old handlers return first, so forward() cannot write to a closed descriptor.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace solvane::cli
