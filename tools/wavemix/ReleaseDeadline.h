#pragma once
// A device that has stopped playing may not let go either: a sound server that is stopped
// rather than gone holds every call into it, the release included. Once armed, a deadline ends
// the program after a few seconds if it is still there, with the line and status it was armed
// with, so that nothing hangs; disarmed (or destroyed) in time, it does nothing.
#include <string>

class ReleaseDeadline {
public:
    ReleaseDeadline() = default;
    ~ReleaseDeadline(); // disarms
    ReleaseDeadline(const ReleaseDeadline&) = delete;
    ReleaseDeadline& operator=(const ReleaseDeadline&) = delete;

    // line: what standard error gets if the deadline passes (may be empty); status: the exit
    // status then. Arming again replaces both and starts the time afresh.
    void Arm(const std::string& line, int status);
    void Disarm();

private:
    bool FArmed = false;
};

// How long the release of a device may take.
inline constexpr unsigned RELEASE_SECONDS = 5;
