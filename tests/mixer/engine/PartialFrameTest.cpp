// A stereo wave whose samples end in half a frame, loaded into a stereo session whose format it
// already has (or has once its width is halved): only whole frames are kept, so that a play
// queued behind it on its channel keeps left on the left.
#include "EngineFixture.h"
#include "tests/support/WaveImage.h"

#include "platform/heap/Heap.h"

namespace {

class PartialFrame : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MixConfig stereo{10, MIXCONFIG_USE_CHANNELS, 2, 0};
        Start(&stereo);
        ASSERT_EQ(CurrentSession->OutputFormat.wf.nChannels, 2);
    }
};

TEST_F(PartialFrame, OnlyWholeFramesAreKept) {
    struct Case {
        WORD bits;
        std::vector<BYTE> data;
        std::vector<BYTE> kept;
    };
    for (const Case& c :
         {Case{8, {1, 2, 3, 4, 5}, {1, 2, 3, 4}}, Case{16, {0, 10, 0, 20, 0, 30}, {138, 148}},
          Case{8, {1, 2, 3, 4}, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        MixWave* wave = LoadWave(MakeWaveImage(2, 11025, c.bits, c.data));
        EXPECT_EQ(std::vector<BYTE>(wave->Header.lpData,
                                    wave->Header.lpData + wave->Header.dwBufferLength),
                  c.kept);
        FreeWave(wave);
    }
}

TEST_F(PartialFrame, HalfAFrameAloneLoadsNothing) {
    const std::size_t before = GlobalLiveBlocks();
    try {
        LoadWave(MakeWaveImage(2, 11025, 8, {7}));
        ADD_FAILURE() << "half a frame loaded";
    } catch (const EWaveMixError& e) {
        EXPECT_EQ(e.Message(), MIX_MEMORY_MESSAGE);
    }
    EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST_F(PartialFrame, APlayBehindAnOddWaveKeepsItsSides) {
    MixWave* odd = LoadWave(MakeWaveImage(2, 11025, 8, {60, 200, 61}));
    MixWave* sides = LoadOutputWave({10, 250, 10, 250});
    Play(0, odd, PLAY_HOLD); // placed together: the second starts where the first ends
    Play(0, sides);
    ManualDevice::ClearPlayed();
    PlayToTheEnd();
    const std::vector<BYTE> played = ManualDevice::Played();
    ASSERT_GE(played.size(), 6u);
    EXPECT_EQ(std::vector<BYTE>(played.begin(), played.begin() + 6),
              (std::vector<BYTE>{60, 200, 10, 250, 10, 250}));
}

} // namespace
