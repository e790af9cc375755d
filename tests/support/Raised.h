#pragma once
// The message of the mixer error a call raises, for tests that compare it with the expected
// text.
#include <wavemix/WaveMix.h>

#include <string>

// The message of the EWaveMixError that `call` raises; `none` when it raises nothing.
template <typename Call> std::string RaisedMessage(Call&& call, const std::string& none = "") {
    try {
        call();
    } catch (const EWaveMixError& e) {
        return e.Message();
    }
    return none;
}
