#pragma once
// What a play through a real sound server must show, told apart from what the machine spoils:
// - the tap (what the player handed to ALSA, kept by a `file` stage) holds exactly the stream
//   it had to play: anything else is the program's fault, whatever the machine did;
// - the recording of the sink holds that stream from start to end; a jump in it is the
//   machine's only when it is whole graph cycles (on PipeWire) and the pilot beside it, or a
//   second recorder, shows it at the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// How often a sound test runs a play or a run that the machine spoiled: three times more.
inline constexpr int kSoundTries = 4;

// The one policy of the sound tests for what the machine spoils: runs attempt(n, spoiled) for
// n = 1, 2, ... until a try is not spoiled (it passed, or failed for the program's fault), at
// most `tries` times. A try sets `spoiled` when all it found wrong is the machine's (whole
// cycles lost that a witness shows too). A fatal failure ends the tries at once. Answers
// whether every try was spoiled: the caller then skips, saying what the machine lost, rather
// than pass or fail on nothing.
template <class Attempt> bool RetryWhileTheMachineSpoils(int tries, Attempt&& attempt) {
    for (int n = 1; n <= tries; ++n) {
        bool spoiled = false;
        attempt(n, spoiled);
        if (testing::Test::HasFatalFailure() || !spoiled)
            return false;
    }
    return true;
}

// 8-bit unsigned samples as the device widens them: the high byte of a 16-bit sample.
std::vector<std::int16_t> Widen8(const std::string& bytes);

// 16-bit little-endian samples of a file's bytes (a tap, a recording).
std::vector<std::int16_t> Samples16(const std::vector<char>& bytes);

// Where the tap is not `expected` (interleaved, `channels` a frame), with no more than silence
// before it (the device starts before the first sound) and after it (it runs on, or pads);
// empty when it is exactly that.
std::string TapFault(const std::vector<std::int16_t>& tap,
                     const std::vector<std::int16_t>& expected, unsigned channels);

// One channel of interleaved samples, as floats.
std::vector<float> Channel(const std::vector<std::int16_t>& samples, unsigned channels,
                           unsigned channel);

// `samples` from one rate to another by windowed sinc interpolation: a reference to compare a
// server's resampled output with.
std::vector<float> Resample(const std::vector<float>& samples, unsigned from, unsigned to);

// A pilot for SoundServer::StartPilot: `frames` frames at the sink's rate for its four channels,
// silent on the front pair and on the rear pair a counter that rises by one each frame (never
// 0), as a 16-bit PCM WAVE file. It has the sink's own channels, so nothing mixes them.
std::string PilotWave(unsigned rate, unsigned frames);

// Where the recorded pilot (one channel of it) skips or repeats: the recording's sample, and
// the frames put in (> 0) or lost (< 0) there.
struct PilotJump {
    std::size_t where = 0;
    long shift = 0;
};
std::vector<PilotJump> PilotJumps(const std::vector<float>& pilot);

// The verdict on one recording of a play.
struct RecordingVerdict {
    std::string faults;      // what is the program's: a stretch lost, a jump of no whole cycle
    unsigned lostCycles = 0; // whole cycles the machine lost or put in (the pilot shows them)
};

// Follows `expected` (at the recording's rate) through `recorded` in 10 ms stretches. Every
// jump of `cycle` frames k times (±2; any size when `cycle` is 0) that one of `witnesses`
// (pilots or other recorders' jumps, in the same recording's samples) shows within 15 ms is the
// machine's; so is such a loss inside the sound's first stretch, which no stretch before it
// measures, when the witnesses show it there and the sound's start is what a loss of that size
// leaves of it. Every other jump, or a stretch not found at all, is a fault. `what` names the
// recording in the faults. The first `startGrace` samples of the sound may be missing (a server
// whose monitor misses the start of a stream).
RecordingVerdict CheckRecording(const std::vector<float>& recorded,
                                const std::vector<float>& expected, unsigned rate, unsigned cycle,
                                const std::vector<PilotJump>& witnesses, const std::string& what,
                                std::size_t startGrace = 0);

// Jumps of `expected` in a recording, as witnesses for another recording of the same sink.
std::vector<PilotJump> RecordingJumps(const std::vector<float>& recorded,
                                      const std::vector<float>& expected, unsigned rate);

// The drop-outs `wavemix play` reports on stderr ("wavemix: N drop-outs"); 0 when it says
// nothing of them.
unsigned ReportedDropOuts(const std::string& err);

// Two recordings of one mono sink at once, each cut around one sound (`expected`): the sound is
// whole when either recording holds it whole (a loss in only one is that recorder's); a jump
// both show is the machine's only when it is whole cycles in both; anything else is a fault.
RecordingVerdict CheckTwoRecordings(const std::vector<float>& first,
                                    const std::vector<float>& second,
                                    const std::vector<float>& expected, unsigned rate,
                                    unsigned cycle, const std::string& what,
                                    std::size_t startGrace = 0);
