#pragma once
// How the C interface answers: a status for every call, the message of the calling thread's
// last failure kept for wavemix_error(), and no exception ever out of a C function.
#include <string>

namespace wavemix::capi {

// Keeps the failure's message (the mixer's bytes, code page 1252) as UTF-8 and answers status.
int Fail(int status, const std::string& message);

// Runs call, answering WAVEMIX_OK, or the status of whatever it threw.
template <typename Call> int Guarded(Call&& call) noexcept;

// The status of the exception being handled, its message kept; only inside a catch block.
int FailFromCurrentException() noexcept;

template <typename Call> int Guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return FailFromCurrentException();
    }
}

} // namespace wavemix::capi
