#pragma once
// Ctrl-C, the signals that ask a program to end (SIGTERM, SIGHUP) and those that would end it
// half-way (SIGPIPE, SIGQUIT, SIGXFSZ), in the commands that run for a while. While an
// InterruptGuard lives, these signals only set a flag that the command looks at between steps, so
// the device is released and temporary files are removed before the program ends with the usual
// status for the signal, 128 and its number (130 for Ctrl-C).

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Whether one of the signals came since the guard was made.
bool InterruptRequested();

// The exit status for the signal that came: 128 and its number.
int InterruptStatus();

// Thrown by a command that stops because of a signal; the program ends with InterruptStatus().
struct Interrupted {};
