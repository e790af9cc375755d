// What the calls refuse before any backend sees them: bad records, bad formats, misuse of
// headers and handles. Run over the manual device, the checks are the same for every backend.
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/platform/waveout/Blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// These tests call the waveOut functions with arguments that must be turned down, and check the
// exact error code of each refusal. The fixture installs the manual device and opens it as 8-bit
// mono at 11025 Hz without a callback, so each test starts with the one device already taken.
// Playback moves on only when a test asks the manual device for it, which lets a block stay queued
// while misuse is tried on it. The manual device's own counters and queue then show which calls
// got through.
class WaveOutCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualDevice::Install();
        PCMWAVEFORMAT f = Pcm(1, 11025, 8);
        ASSERT_EQ(waveOutOpen(&FDevice, 0, AsFormat(f), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        // Null here means that the test closed the device itself or that opening it failed. The
        // reset comes first because a close is refused while a block is still queued.
        if (FDevice != nullptr) {
            waveOutReset(FDevice);
            waveOutClose(FDevice);
        }
        ManualDevice::Uninstall();
    }
    HWAVEOUT FDevice = nullptr;
};

TEST_F(WaveOutCallsTest, FormatsOutsidePcmOfEightOrSixteenBitsInOneOrTwoChannelsAreRefused) {
    struct Case {
        const char* what;
        PCMWAVEFORMAT format;
        MMRESULT expected;
    };
    // Takes the format by value, so each case spoils one field of its own copy and the other
    // fields stay consistent.
    auto with = [](PCMWAVEFORMAT f, auto change) {
        change(f);
        return f;
    };
    // The last two cases contradict themselves: two 8-bit channels make a frame of 2 bytes, not 1,
    // and 11025 frames of 1 byte make 11025 bytes a second, not 11000.
    const Case cases[] = {
        {"8-bit mono 11025", Pcm(1, 11025, 8), MMSYSERR_NOERROR},
        {"8-bit stereo 22050", Pcm(2, 22050, 8), MMSYSERR_NOERROR},
        {"16-bit stereo 44100", Pcm(2, 44100, 16), MMSYSERR_NOERROR},
        {"24-bit", Pcm(1, 11025, 24), WAVERR_BADFORMAT},
        {"3 channels", Pcm(3, 11025, 8), WAVERR_BADFORMAT},
        {"0 channels", Pcm(0, 11025, 8), WAVERR_BADFORMAT},
        {"rate 0", Pcm(1, 0, 8), WAVERR_BADFORMAT},
        {"not PCM", with(Pcm(1, 11025, 8), [](auto& f) { f.wf.wFormatTag = 2; }), WAVERR_BADFORMAT},
        {"block align off", with(Pcm(2, 11025, 8), [](auto& f) { f.wf.nBlockAlign = 1; }),
         WAVERR_BADFORMAT},
        {"byte rate off", with(Pcm(1, 11025, 8), [](auto& f) { f.wf.nAvgBytesPerSec = 11000; }),
         WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, AsFormat(c.format), 0, 0, WAVE_FORMAT_QUERY),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(waveOutOpen(nullptr, 0, nullptr, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
    PCMWAVEFORMAT f = Pcm(1, 11025, 8);
    EXPECT_EQ(waveOutOpen(nullptr, 1, AsFormat(f), 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
    // Without the query flag there must be somewhere to put the handle.
    EXPECT_EQ(waveOutOpen(nullptr, 0, AsFormat(f), 0, 0, 0), MMSYSERR_INVALPARAM);
    HWAVEOUT other = nullptr;
    // The fixture's device is open throughout, so getting these two errors instead of
    // MMSYSERR_ALLOCATED shows that flags and callback are checked before the device is found
    // taken.
    EXPECT_EQ(waveOutOpen(&other, 0, AsFormat(f), 0, 0, 0x00030000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(waveOutOpen(&other, 0, AsFormat(f), 12345, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM)
        << "a callback window that does not exist";
    EXPECT_EQ(waveOutOpen(&other, 0, AsFormat(f), 0, 0, 0), MMSYSERR_ALLOCATED)
        << "one open device at a time";
    // The three good formats in the table account for all the queries; the null format and the bad
    // device number add none.
    EXPECT_EQ(ManualDevice::CallCounts().queries, 3u) << "only sound formats reach the device";
}

TEST_F(WaveOutCallsTest, HeadersMustBePreparedWholeAndNotQueuedTwice) {
    TestBlock b(16, 0);
    EXPECT_EQ(waveOutWrite(FDevice, &b.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(FDevice, &b.header, 32 - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(FDevice, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutPrepareHeader(FDevice, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(b.header.dwFlags, WHDR_PREPARED);
    ASSERT_EQ(waveOutWrite(FDevice, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(b.header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(FDevice, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(FDevice, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutPrepareHeader(FDevice, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // The refused close leaves the device open and its queue intact, which the steps below depend
    // on.
    EXPECT_EQ(waveOutClose(FDevice), WAVERR_STILLPLAYING);
    // Three writes were tried, and only the one on a prepared, idle header was queued.
    EXPECT_EQ(ManualDevice::Queue().size(), 1u);
    ManualDevice::PlayAll();
    EXPECT_EQ(b.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    ASSERT_EQ(waveOutUnprepareHeader(FDevice, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Unpreparing clears its own flag only, so a finished block still reads as done.
    EXPECT_EQ(b.header.dwFlags, WHDR_DONE);

    TestBlock empty(0, 0);
    empty.header.lpData = nullptr;
    // A length of 5 with no data behind it: preparing is not checked here, but the write must
    // refuse it.
    empty.header.dwBufferLength = 5;
    waveOutPrepareHeader(FDevice, &empty.header, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutWrite(FDevice, &empty.header, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOutCallsTest, AClosedHandleIsNoLongerADevice) {
    ASSERT_EQ(waveOutClose(FDevice), MMSYSERR_NOERROR);
    HWAVEOUT closed = FDevice;
    // Keeps TearDown from using the closed handle again.
    FDevice = nullptr;
    TestBlock b(4, 0);
    MMTIME t{};
    EXPECT_EQ(waveOutClose(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPrepareHeader(closed, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(closed, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPause(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutRestart(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetPosition(closed, &t, sizeof t), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_FALSE(ManualDevice::IsOpen());
}

TEST_F(WaveOutCallsTest, PositionIsAlwaysAnsweredInBytesInATwelveByteRecord) {
    MMTIME t{};
    // Asks for milliseconds on purpose: the answer overwrites wType, so a caller must read the
    // type back before using the value.
    t.wType = TIME_MS;
    EXPECT_EQ(waveOutGetPosition(FDevice, &t, 8), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutGetPosition(FDevice, &t, 12), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, TIME_BYTES);
    EXPECT_EQ(t.u.cb, 0u);
    EXPECT_EQ(sndPlaySoundA(nullptr, 0), TRUE_);
}

} // namespace
