/*
 * Runs the deadline on the process's alarm and SIGALRM: Arm stores the line and status in
 * file-wide storage, which the handler writes and exits with. Two armed objects would overwrite
 * each other's.
 */
#include "tools/wavemix/ReleaseDeadline.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Read by the signal handler, so kept in fixed storage that the handler only reads.
char deadLine[512];
std::size_t deadLineLength = 0;
volatile std::sig_atomic_t deadStatus = 1;
struct sigaction previous {};

void OnDeadline(int) {
    if (deadLineLength > 0) {
        ssize_t written = ::write(STDERR_FILENO, deadLine, deadLineLength);
        (void)written;
    }
    ::_exit(deadStatus);
}

} // namespace

ReleaseDeadline::~ReleaseDeadline() {
    Disarm();
}

void ReleaseDeadline::Arm(const std::string& line, int status) {
    ::alarm(0);
    // With the alarm stopped, the handler cannot meet a half-copied line; beyond 512 bytes it is
    // cut.
    deadLineLength = std::min(line.size(), sizeof deadLine);
    std::memcpy(deadLine, line.data(), deadLineLength);
    deadStatus = status;
    // Arming again must not save OnDeadline itself as the previous handler.
    if (!FArmed) {
        struct sigaction action {};
        action.sa_handler = &OnDeadline;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous);
        FArmed = true;
    }
    ::alarm(RELEASE_SECONDS);
}

void ReleaseDeadline::Disarm() {
    if (!FArmed)
        return;
    ::alarm(0);
    sigaction(SIGALRM, &previous, nullptr);
    FArmed = false;
}
