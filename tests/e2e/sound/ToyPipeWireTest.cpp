// The toy on a Debian desktop's sound path: ALSA's default device through PipeWire (the
// pipewire-alsa plugin), with the toy's presses recorded from PipeWire's null sink. Every sound
// a press starts must be heard whole: a drop-out anywhere in one fails its comparison.
#include "tests/support/PipeWireServer.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 11025;

class ToyPipeWireTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("toy-pipewire"));
        PipeWireServer::Options options;
        options.sinkChannels = 1; // the toy plays mono; a mono sink records it as it is
        ASSERT_TRUE(FPipeWire.Start(options)) << FPipeWire.Error();
    }
    void TearDown() override {
        FToy.Kill();
        FPipeWire.Stop();
        ToyDesktopTest::TearDown();
    }

    PipeWireServer FPipeWire;
};

TEST_F(ToyPipeWireTest, EveryPressIsHeardWhole) {
    const fs::path folder = FFolder / "toy";
    InstallToy(folder, {"1.wav", "2.wav"});
    const std::vector<float> sigh = ReadWave8((folder / "1.wav").string());
    const std::vector<float> sob = ReadWave8((folder / "2.wav").string());
    ASSERT_FALSE(sigh.empty());
    ASSERT_FALSE(sob.empty());
    const fs::path raw = FFolder / "toy.raw";
    ASSERT_TRUE(FPipeWire.StartRecording(raw.string(), kRate, 1)) << FPipeWire.Error();
    const std::string window = StartToy(folder);
    ASSERT_FALSE(window.empty());

    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    SleepMs(1500);
    ASSERT_TRUE(Click(window, kNaku.first, kNaku.second));
    // The first 泣く is answered in a box; its sound plays on meanwhile.
    std::string box = WaitForWindow(kBox, 5000);
    ASSERT_FALSE(box.empty()) << "no message box after the first 泣く";
    SleepMs(400);
    ASSERT_TRUE(PressKey(box, "Return"));
    ASSERT_TRUE(WaitForNoWindow(kBox, 5000));
    SleepMs(1200);
    ASSERT_TRUE(Click(window, {kDarui, kNaku})); // both at once: mixed
    SleepMs(2000);
    ASSERT_TRUE(Click(window, {kDarui, kDarui}, 100)); // one after the other on one channel
    SleepMs(2500);
    FPipeWire.StopRecording();
    EXPECT_TRUE(FToy.Running()) << ReadText(folder / "toy.log");

    const std::vector<float> recording = ToFloat(SoundServer::ReadRecording(raw.string()));
    const std::vector<std::size_t> sighs = FindSound(recording, sigh, 0.6);
    const std::vector<std::size_t> sobs = FindSound(recording, sob, 0.6);
    ASSERT_EQ(sighs.size(), 4u) << "1.wav heard " << sighs.size() << " times";
    ASSERT_EQ(sobs.size(), 2u) << "2.wav heard " << sobs.size() << " times";
    // Pressed together, the two sounds overlap; pressed twice, the second follows the first.
    EXPECT_GT(sobs[1], sighs[1]);
    EXPECT_LT(sobs[1], sighs[1] + sigh.size());
    EXPECT_GE(sighs[3] - sighs[2], sigh.size() - kRate / 200);

    // Whole: the sounds heard alone match their files as waveforms, end to end.
    const std::vector<double> sighScore = NormalisedCorrelation(recording, sigh);
    const std::vector<double> sobScore = NormalisedCorrelation(recording, sob);
    for (std::size_t at : {sighs[0], sighs[3]})
        EXPECT_GT(sighScore[at], 0.95) << "1.wav at " << static_cast<double>(at) / kRate << " s";
    EXPECT_GT(sobScore[sobs[0]], 0.95) << "2.wav at " << static_cast<double>(sobs[0]) / kRate;
}

} // namespace
