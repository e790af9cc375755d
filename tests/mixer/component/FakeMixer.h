#pragma once
// A stand-in for the mixer that records every call the component makes, in order, so tests
// can hold the component to the exact calls it must make. A call can be told to fail.
#include <wavemix/WaveMix.h>

#include <string>
#include <vector>

namespace FakeMixer {

// The handle WaveMixInit answers.
hMixSession Handle();

// Every call since Reset(), one line each: "Init", "Activate 1", "OpenChannel 3 ONE",
// "OpenChannel 0 EVERY", "CloseChannel 4 0", "CloseChannel 0 ALL", "Play", "OpenWave",
// "FreeWave", "CloseSession".
std::vector<std::string> Calls();
// The request of the last "Play", as it stood when WaveMixPlay was called (unpacked, so that
// its fields can be compared in place), and its address.
struct Request {
    WORD size;
    hMixSession session;
    LONG channel;
    MixWave* wave;
    HWND notifyWindow;
    DWORD flags;
    WORD loops;
};
Request LastRequest();
const MixPlayParams* LastRequestAddress();
// The arguments of the last "OpenWave".
struct OpenWaveCall {
    hMixSession session;
    std::string source;
    HINSTANCE instance;
    DWORD flags;
};
OpenWaveCall LastOpenWave();

// Forgets the calls and failures; WaveMixInit answers Handle() again.
void Reset();
// The next call whose line is `call` raises EWaveMixError(message) instead (it is still
// recorded). Calls with other lines go on.
void FailNext(const std::string& call, const std::string& message);
// WaveMixInit answers nil (without raising).
void InitAnswersNil();

} // namespace FakeMixer
