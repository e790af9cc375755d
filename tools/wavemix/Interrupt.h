#pragma once
// Ctrl-C in the commands that run for a while. While an InterruptGuard lives, SIGINT only sets
// a flag that the command looks at between steps, so the device is released and temporary
// files are removed before the program ends with the usual status for it, 130.

inline constexpr int EXIT_INTERRUPTED = 130;

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Whether Ctrl-C was pressed since the guard was made.
bool InterruptRequested();

// Thrown by a command that stops because of Ctrl-C; the program ends with EXIT_INTERRUPTED.
struct Interrupted {};
