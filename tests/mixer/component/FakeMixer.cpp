/*
 * Implements the mixer's functions without any sound: each turns its call into a line of text, and
 * raises an error if a test has armed that line. The lines, armed failures and last arguments sit
 * in one object that lasts for the whole process, so tests need Reset() to start clean. Functions
 * that check the session handle do so before recording, so a call with a wrong handle raises and
 * leaves no line. WaveMixPlay and WaveMixOpenWave keep the handle they were given for the test to
 * compare.
 */
#include "FakeMixer.h"

#include <map>

namespace {
// Failures are keyed by call line, so each line has at most one waiting; arming it again replaces
// the message.
struct State {
    std::vector<std::string> calls;
    std::map<std::string, std::string> failures;
    FakeMixer::Request request{};
    const MixPlayParams* requestAddress = nullptr;
    FakeMixer::OpenWaveCall openWave{};
    bool initNil = false;
};

State& The() {
    static State state;
    return state;
}

// The handle is never dereferenced; any distinct address will do.
alignas(16) unsigned char sessionRecord[16];

// Records before it raises, so a failed call still appears in the order of calls. The failure is
// erased first and so strikes once; its message is copied out because erasing destroys the
// original.
void Record(const std::string& call) {
    State& state = The();
    state.calls.push_back(call);
    if (auto it = state.failures.find(call); it != state.failures.end()) {
        std::string message = it->second;
        state.failures.erase(it);
        throw EWaveMixError(message);
    }
}

const char* OpenMode(LONG mode) {
    switch (mode) {
    case CHANNELS_ONE:
        return "ONE";
    case CHANNELS_EVERY:
        return "EVERY";
    case CHANNELS_FIRST:
        return "FIRST";
    }
    return "?";
}

std::string CloseFlags(LONG flags) {
    return flags == FLUSH_ALL_CHANNELS ? "ALL" : std::to_string(flags);
}
} // namespace

namespace FakeMixer {
hMixSession Handle() {
    return reinterpret_cast<hMixSession>(sessionRecord);
}
std::vector<std::string> Calls() {
    return The().calls;
}
Request LastRequest() {
    return The().request;
}
const MixPlayParams* LastRequestAddress() {
    return The().requestAddress;
}
OpenWaveCall LastOpenWave() {
    return The().openWave;
}
void Reset() {
    The() = State{};
}
void FailNext(const std::string& call, const std::string& message) {
    The().failures[call] = message;
}
void InitAnswersNil() {
    The().initNil = true;
}
} // namespace FakeMixer

hMixSession WaveMixInit() {
    Record("Init");
    // The nil answer lasts until Reset(), but a failure armed for "Init" goes first.
    return The().initNil ? nullptr : FakeMixer::Handle();
}

void WaveMixActivate(hMixSession handle, BYTE activate) {
    if (handle != FakeMixer::Handle())
        throw EWaveMixError("Invalid Session handle");
    Record("Activate " + std::to_string(activate));
}

void WaveMixOpenChannel(hMixSession handle, LONG channel, LONG mode) {
    if (handle != FakeMixer::Handle())
        throw EWaveMixError("Invalid Session handle");
    Record("OpenChannel " + std::to_string(channel) + " " + OpenMode(mode));
}

void WaveMixCloseChannel(hMixSession handle, LONG channel, LONG flags) {
    if (handle != FakeMixer::Handle())
        throw EWaveMixError("Invalid Session handle");
    Record("CloseChannel " + std::to_string(channel) + " " + CloseFlags(flags));
}

void WaveMixPlay(MixPlayParams* params) {
    // Copies the fields because the caller's structure may be gone once the call returns; the
    // address is kept only for comparison. Both are stored before Record(), so they can be read
    // even when the play is made to fail.
    The().request =
        FakeMixer::Request{params->Size,         params->Session, params->Channel, params->Wave,
                           params->NotifyWindow, params->Flags,   params->Loops};
    The().requestAddress = params;
    Record("Play");
}

void WaveMixCloseSession(hMixSession handle) {
    if (handle != FakeMixer::Handle())
        throw EWaveMixError("Invalid Session handle");
    Record("CloseSession");
}

MixWave* WaveMixOpenWave(hMixSession handle, const char* source, HINSTANCE instance, DWORD flags) {
    The().openWave = FakeMixer::OpenWaveCall{handle, source, instance, flags};
    Record("OpenWave");
    // Every open answers the same static wave, so tests cannot tell two waves apart by pointer,
    // and WaveMixFreeWave has nothing to free.
    static MixWave wave{};
    return &wave;
}

void WaveMixFreeWave(hMixSession handle, MixWave*) {
    if (handle != FakeMixer::Handle())
        throw EWaveMixError("Invalid Session handle");
    Record("FreeWave");
}
