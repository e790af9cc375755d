#include "tools/wavemix/Interrupt.h"

#include <csignal>
#include <iterator>

namespace {

// Besides those that ask a program to end: a reader of its output that went away (SIGPIPE), Quit
// (SIGQUIT) and the file size limit (SIGXFSZ, the write then fails as well).
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};

// The first signal that came; 0 for none.
volatile std::sig_atomic_t requested = 0;
struct sigaction previous[std::size(Signals)]{};

void OnInterrupt(int signal) {
    if (requested == 0)
        requested = signal;
}

} // namespace

InterruptGuard::InterruptGuard() {
    requested = 0;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : Signals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard() {
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &previous[i], nullptr);
}

bool InterruptRequested() {
    return requested != 0;
}

int InterruptStatus() {
    return 128 + (requested != 0 ? static_cast<int>(requested) : SIGINT);
}
