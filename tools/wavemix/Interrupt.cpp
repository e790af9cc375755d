#include "tools/wavemix/Interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;
struct sigaction previous {};

void OnInterrupt(int) {
    requested = 1;
}

} // namespace

InterruptGuard::InterruptGuard() {
    requested = 0;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previous, nullptr);
}

bool InterruptRequested() {
    return requested != 0;
}
