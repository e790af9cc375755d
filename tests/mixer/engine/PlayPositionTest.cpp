// The play position from the clock and from the device, re-basing, and the device reset.
#include "EngineFixture.h"

#include "mixer/PlayPosition.h"
#include "platform/timer/Timer.h"

namespace {

class PlayPositionTest : public EngineTest {};

struct ClockCase {
    const char* name;
    bool stereo;
    DWORD elapsedMs;
    LONG expected;
};

TEST_F(PlayPositionTest, ClockTruncatesAndKeepsStereoOnWholeFrames) {
    const ClockCase cases[] = {
        {"stereo 21 ms: 463.05 truncated, odd, one frame down", true, 21, 462},
        {"mono 21 ms: 231.525 truncated", false, 21, 231},
        {"stereo even position stays", true, 20, 441 - 1},
        {"mono 200 s does not wrap", false, 200000, 2205000},
        {"stereo 200 s", true, 200000, 4410000},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        MixConfig config{10, MIXCONFIG_USE_CHANNELS, static_cast<WORD>(c.stereo ? 2 : 1), 0};
        FHandle = WaveMixConfigInit(&config);
        ASSERT_EQ(+Session()->OutputFormat.wf.nBlockAlign, c.stereo ? 2 : 1);
        Session()->TimeBase = timeGetTime() - c.elapsedMs;
        EXPECT_EQ(GetPlayPosition(0), c.expected);
        EXPECT_EQ(GetPlayPosition(7), c.expected); // any method but 1 is the clock
        WaveMixCloseSession(FHandle);
    }
}

TEST_F(PlayPositionTest, ClockIsRightAcrossTheWrapOfTheMillisecondCounter) {
    UseDevice({.clockStart = 0xFFFFFF00u});
    FHandle = WaveMixInit();
    SetPlayPosition(1000);
    // The origin lies 90 ms back (1000 bytes, truncated); the counter wraps round meanwhile.
    AdvanceTestClock(0x200);
    EXPECT_EQ(GetPlayPosition(0), (90 + 0x200) * 11025 / 1000);
    // A position before the origin is a negative elapsed time, not a huge one.
    Session()->TimeBase = timeGetTime() + 10;
    EXPECT_EQ(GetPlayPosition(0), -110);
}

TEST_F(PlayPositionTest, DevicePositionIsCorrectedByTheOffsetOfTheLastRebase) {
    StartWithChannels(1);
    MixWave* wave = MakeWave(Ramp(20000));
    Play(0, wave);
    ASSERT_EQ(ManualDevice::Play(700), 700u);
    SetPlayPosition(500);
    EXPECT_EQ(Session()->PositionOffset, 200);
    EXPECT_EQ(Session()->PositionAdjust, &PositionDifference);
    EXPECT_EQ(Session()->MixPosition, 500);
    ASSERT_EQ(ManualDevice::Play(300), 300u);
    EXPECT_EQ(GetPlayPosition(1), 800);

    SetPlayPosition(5000); // ahead of the device's 1000 bytes
    EXPECT_EQ(Session()->PositionOffset, 4000);
    EXPECT_EQ(Session()->PositionAdjust, &PositionSum);
    ASSERT_EQ(ManualDevice::Play(100), 100u);
    EXPECT_EQ(GetPlayPosition(1), 5100);
}

TEST_F(PlayPositionTest, WithoutADeviceTheOffsetIsThePositionItself) {
    FHandle = WaveMixInit();
    ASSERT_EQ(Session()->WaveOut, nullptr);
    SetPlayPosition(300);
    EXPECT_EQ(Session()->PositionOffset, 300);
    EXPECT_EQ(Session()->PositionAdjust, &PositionSum);
    EXPECT_EQ(Session()->MixPosition, 300);
    SetPlayPosition(0);
    EXPECT_EQ(Session()->PositionOffset, 0);
    EXPECT_EQ(Session()->PositionAdjust, &PositionDifference);
    EXPECT_EQ(Session()->TimeBase, timeGetTime());
}

TEST_F(PlayPositionTest, ResetDeviceThrowsAwayWhatWasMixedBeyondThePlayingPosition) {
    WriteIni("[default]\nGoodWavePos=1\n");
    StartWithChannels(1);
    MixWave* wave = MakeWave(Ramp(20000));
    Play(0, wave);
    ASSERT_EQ(ManualDevice::Play(1000), 1000u);
    ASSERT_EQ(Session()->MixPosition, 3 * 2048); // 5144 bytes beyond what plays
    ResetDevice();
    EXPECT_EQ(Session()->MixPosition, 1000);
    EXPECT_TRUE(ManualDevice::Queue().empty());
    EXPECT_EQ(ManualDevice::Position(), 0u);
    EXPECT_EQ(GetPlayPosition(1), 1000);
    EXPECT_NEAR(GetPlayPosition(0), 1000, 11); // the clock, to the millisecond
    // The handed-back blocks come back through the pump, which goes on from there.
    Pump();
    EXPECT_EQ(DeviceQueue().size(), 3u);
    ManualDevice::ClearPlayed();
    ASSERT_EQ(ManualDevice::Play(2048), 2048u);
    const std::vector<BYTE> ramp = Ramp(20000);
    std::vector<BYTE> expected(ramp.begin() + 1000, ramp.begin() + 3048);
    EXPECT_EQ(ManualDevice::Played(), expected);
}

} // namespace
