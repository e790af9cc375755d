// The judge of the sound tests on recordings made up from the toy's own 2.wav as a 48 kHz sink
// plays it: one graph cycle lost anywhere in it, as both recorders show it, is the machine's,
// however the nearly periodic sound misleads the stretches around it; a loss of no whole
// cycle, or a stretch garbled, is a fault.
#include "tests/support/PlayCheck.h"
#include "tests/support/SoundMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kCycle = 256;
constexpr std::size_t kMargin = kRate / 10;

std::vector<float> Sob() {
    return Resample(ReadWave8(LUMEKO_SOURCE_DIR "/resources/sounds/2.wav"), 11025, kRate);
}

// The sound as a recording holds it, with silence around it, `lost` samples cut at `at`.
std::vector<float> Recorded(const std::vector<float>& sound, std::size_t at, std::size_t lost) {
    std::vector<float> out(kMargin, 0.0f);
    out.insert(out.end(), sound.begin(), sound.begin() + static_cast<long>(at));
    out.insert(out.end(), sound.begin() + static_cast<long>(at + lost), sound.end());
    out.insert(out.end(), kMargin, 0.0f);
    return out;
}

TEST(PlayCheckTest, OneLostCycleAnywhereBothRecordersShowIsTheMachines) {
    const std::vector<float> sound = Sob();
    ASSERT_GT(sound.size(), kRate / 2);
    std::string faults;
    int positions = 0, judged = 0;
    // Past the first stretch, every 2 ms of the first 150 ms, where its pitch settles.
    for (std::size_t at = kRate / 100; at < kRate * 15 / 100; at += kRate / 500) {
        ++positions;
        const std::vector<float> recorded = Recorded(sound, at, kCycle);
        const RecordingVerdict verdict = CheckTwoRecordings(recorded, recorded, sound, kRate,
                                                            kCycle, "cut at " + std::to_string(at));
        faults += verdict.faults;
        judged += verdict.faults.empty() && verdict.lostCycles == 1;
    }
    EXPECT_EQ(faults, "");
    EXPECT_EQ(judged, positions);
}

// Inside the sound's first stretch a loss shifts no stretch before it: the pilot beside the
// sound tells its size, and the stretch must be what a loss of that size leaves of it.
TEST(PlayCheckTest, OneLostCycleInsideTheFirstStretchIsTheMachinesWhenThePilotShowsIt) {
    const std::vector<float> sound = Sob();
    std::string faults;
    int positions = 0, judged = 0, unseen = 0;
    // From 1 ms on: a loss before that takes only the sound's quiet start, which no recording
    // tells from a start that much later.
    for (std::size_t at = kRate / 1000; at < kRate / 100; at += kRate / 4000) {
        ++positions;
        const std::vector<float> recorded = Recorded(sound, at, kCycle);
        const std::vector<PilotJump> pilot = {{kMargin + at, -static_cast<long>(kCycle)}};
        const std::string what = "cut at " + std::to_string(at);
        const RecordingVerdict verdict =
            CheckRecording(recorded, sound, kRate, kCycle, pilot, what);
        faults += verdict.faults;
        judged += verdict.faults.empty() && verdict.lostCycles == 1;
        // Without the pilot's jump the loss is the program's, wherever it is.
        unseen += !CheckRecording(recorded, sound, kRate, kCycle, {}, what).faults.empty();
    }
    EXPECT_EQ(faults, "");
    EXPECT_EQ(judged, positions);
    EXPECT_EQ(unseen, positions);

    // A loss of no whole cycle there, and the stretch garbled, are faults with the pilot's jump
    // beside them.
    const std::size_t at = kRate * 3 / 400; // where the sound is loud
    const std::vector<PilotJump> pilot = {{kMargin + at, -static_cast<long>(kCycle)}};
    const std::vector<float> cut = Recorded(sound, at, 100);
    EXPECT_NE(CheckRecording(cut, sound, kRate, kCycle, {{kMargin + at, -100}}, "cut").faults, "");
    std::vector<float> garbled = Recorded(sound, at, kCycle);
    for (std::size_t i = kMargin + at; i < kMargin + at + kRate / 50; ++i)
        garbled[i] = 0;
    EXPECT_NE(CheckRecording(garbled, sound, kRate, kCycle, pilot, "garbled").faults, "");
}

TEST(PlayCheckTest, ALossOfNoWholeCycleAndAGarbledStretchAreFaults) {
    const std::vector<float> sound = Sob();
    const std::vector<float> cut = Recorded(sound, kRate / 20, 100);
    EXPECT_NE(CheckTwoRecordings(cut, cut, sound, kRate, kCycle, "cut").faults, "");

    std::vector<float> garbled = Recorded(sound, 0, 0);
    for (std::size_t i = kMargin + kRate / 20; i < kMargin + kRate / 20 + kRate / 50; ++i)
        garbled[i] = 0;
    EXPECT_NE(CheckTwoRecordings(garbled, garbled, sound, kRate, kCycle, "garbled").faults, "");

    const std::vector<float> whole = Recorded(sound, 0, 0);
    const RecordingVerdict clean = CheckTwoRecordings(whole, whole, sound, kRate, kCycle, "whole");
    EXPECT_EQ(clean.faults, "");
    EXPECT_EQ(clean.lostCycles, 0u);
}

} // namespace
