// The manually clocked device's contract, which every mixer test stands on.
#include "platform/waveout/simple/ManualDevice.h"
#include "platform/timer/Timer.h"
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The device plays nothing by itself: a test queues blocks with waveOutWrite and calls
// ManualDevice::Play(n) to let up to n bytes pass, so positions, flags and messages come out
// exact. Its state sits behind static functions and is shared by the whole process, which is why
// each test installs it anew and uninstalls it at the end.
class ManualDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ManualDevice::Install(); }
    // The order matters: the blocks are handed back, then the device is closed, while it is still
    // installed and before FBlocks frees the headers.
    void TearDown() override {
        if (FDevice != nullptr) {
            waveOutReset(FDevice);
            waveOutClose(FDevice);
        }
        ManualDevice::Uninstall();
    }

    void Open(const PCMWAVEFORMAT& format = Pcm(1, 11025, 8)) {
        ASSERT_EQ(waveOutOpen(&FDevice, WAVE_MAPPER, AsFormat(format), FWindow.Callback(), 0,
                              CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
    }
    TestBlock& Written(std::size_t length, BYTE first) {
        return WriteTestBlock(FDevice, FBlocks, length, first);
    }
    DWORD DevicePosition() {
        MMTIME t{};
        t.wType = TIME_BYTES;
        EXPECT_EQ(waveOutGetPosition(FDevice, &t, sizeof t), MMSYSERR_NOERROR);
        // waveOutGetPosition may answer in another unit than the one asked for and says so in
        // wType; cb only means bytes if it is unchanged.
        EXPECT_EQ(t.wType, TIME_BYTES);
        return t.u.cb;
    }
    static std::vector<BYTE> Concat(std::initializer_list<const TestBlock*> parts) {
        std::vector<BYTE> all;
        for (const TestBlock* b : parts)
            all.insert(all.end(), b->data.begin(), b->data.end());
        return all;
    }

    SpyWindow FWindow;
    HWAVEOUT FDevice = nullptr;
    std::vector<std::unique_ptr<TestBlock>> FBlocks;
};

TEST_F(ManualDeviceTest, PlaysBlocksInOrderWithoutGapsAndMarksEachDoneWhenItsLastByteHasPlayed) {
    Open();
    TestBlock& a = Written(100, 0);
    TestBlock& b = Written(37, 100);
    TestBlock& c = Written(250, 3);
    EXPECT_EQ(ManualDevice::QueuedBytes(), 387u);
    EXPECT_EQ(ManualDevice::Queue(), (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));

    // One byte short of the first block, to show that done comes with the last byte and not
    // earlier.
    EXPECT_EQ(ManualDevice::Play(99), 99u);
    EXPECT_FALSE(WaveHeaderDone(&a.header));
    EXPECT_EQ(ManualDevice::Play(1), 1u);
    EXPECT_TRUE(WaveHeaderDone(&a.header));
    EXPECT_FALSE(WaveHeaderDone(&b.header));
    EXPECT_EQ(DevicePosition(), 100u);

    // Odd-sized steps across block boundaries lose and repeat nothing.
    DWORD played = 100;
    // Play answers what it really played and 0 once the queue is empty, which ends the loop. The
    // 287 bytes left go as eight steps of 33 and one of 23; the second step takes the last 4 bytes
    // of b and the first 29 of c.
    while (DWORD n = ManualDevice::Play(33))
        played += n;
    EXPECT_EQ(played, 387u);
    EXPECT_TRUE(WaveHeaderDone(&b.header));
    EXPECT_TRUE(WaveHeaderDone(&c.header));
    EXPECT_EQ(ManualDevice::Played(), Concat({&a, &b, &c}));
    EXPECT_EQ(DevicePosition(), 387u);
    EXPECT_TRUE(ManualDevice::Queue().empty());
    EXPECT_EQ(ManualDevice::Play(10), 0u) << "nothing queued: nothing plays";
    EXPECT_EQ(a.header.dwFlags & WHDR_INQUEUE, 0u);
    // A played block stays prepared, so it can be written again without another prepare.
    EXPECT_NE(a.header.dwFlags & WHDR_PREPARED, 0u);
}

TEST_F(ManualDeviceTest, PostsOneMessagePerBlockThatIsHandledOnTheWindowsThread) {
    Open();
    TestBlock& a = Written(10, 0);
    TestBlock& b = Written(20, 0);
    TestBlock& c = Written(0, 0); // an empty block takes no time but is reported all the same
    TestBlock& d = Written(5, 0);
    // Played from another thread, so that the thread check below can tell the window's thread from
    // the one that finished the blocks. 10 + 20 + 0 + 5 = 35 bytes cover all four.
    std::thread player([] { ManualDevice::Play(35); });
    player.join();
    EXPECT_TRUE(FWindow.Received().empty()) << "posted, not sent: nothing runs before the loop";
    EXPECT_EQ(DispatchPendingMessages(), 4);
    auto received = FWindow.Received();
    ASSERT_EQ(received.size(), 4u);
    for (const ReceivedMessage& m : received) {
        EXPECT_EQ(m.message, MM_WOM_DONE);
        EXPECT_EQ(m.first, reinterpret_cast<WPARAM>(FDevice));
        EXPECT_EQ(m.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(FWindow.DoneHeaders(),
              (std::vector<const void*>{&a.header, &b.header, &c.header, &d.header}));
    EXPECT_EQ(ManualDevice::CallCounts().messages, 4u);
}

TEST_F(ManualDeviceTest, MovesTheTestClockBySameTimeAsTheBytesPlayed) {
    ManualDevice::Install({.clockStart = 0xFFFFFF00u}); // close to the wrap
    Open(Pcm(2, 22050, 8));                             // 44100 bytes a second
    ASSERT_TRUE(IsTestClockInUse());
    // One second of audio in the queue, far more than the 4851 bytes played here, so Play does not
    // run dry.
    for (int i = 0; i < 10; ++i)
        Written(4410, 0);
    DWORD start = timeGetTime();
    ManualDevice::Play(4410);
    // 4410 / 44100 of a second. The unsigned difference also holds if the clock passes 0 in
    // between.
    EXPECT_EQ(timeGetTime() - start, 100u);
    // 441 bytes are exactly 10 ms; 7-byte steps carry their fractions instead of losing them.
    for (int i = 0; i < 63; ++i)
        ManualDevice::Play(7);
    // A 7-byte step is about 0.16 ms; rounded down one by one, 63 of them would add nothing.
    EXPECT_EQ(timeGetTime() - start, 110u);
    EXPECT_EQ(DevicePosition(), 4410u + 441u);
}

TEST_F(ManualDeviceTest, ResetHandsBackEveryBlockDoneWithOneMessageEachAndRestartsTheCount) {
    Open();
    TestBlock& a = Written(100, 0);
    TestBlock& b = Written(100, 0);
    TestBlock& c = Written(100, 0);
    // Plays all of a and half of b. The message for a is then dispatched and cleared, so only
    // those of the reset are left to count.
    ManualDevice::Play(150);
    DispatchPendingMessages();
    FWindow.Clear();

    ASSERT_EQ(waveOutReset(FDevice), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaveHeaderDone(&b.header));
    EXPECT_TRUE(WaveHeaderDone(&c.header));
    EXPECT_TRUE(ManualDevice::Queue().empty());
    EXPECT_EQ(DevicePosition(), 0u);
    DispatchPendingMessages();
    EXPECT_EQ(FWindow.DoneHeaders(), (std::vector<const void*>{&b.header, &c.header}));
    EXPECT_EQ(ManualDevice::Played().size(), 150u) << "what had played stays played";

    // The handed-back blocks can be written again at once and play from the count's new 0.
    ASSERT_EQ(waveOutWrite(FDevice, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(WaveHeaderDone(&a.header));
    EXPECT_EQ(ManualDevice::Play(1000), 100u);
    EXPECT_EQ(DevicePosition(), 100u);
}

TEST_F(ManualDeviceTest, PauseHoldsEverythingAndRestartResumesWhereItStopped) {
    Open();
    TestBlock& a = Written(100, 0);
    ManualDevice::Play(40);
    ASSERT_EQ(waveOutPause(FDevice), MMSYSERR_NOERROR);
    EXPECT_TRUE(ManualDevice::IsPaused());
    TestBlock& b = Written(50, 200); // written while paused: waits
    DWORD clock = timeGetTime();
    // 110 bytes are waiting, 60 of a and 50 of b, yet a paused device plays none and leaves the
    // clock where it was.
    EXPECT_EQ(ManualDevice::Play(1000), 0u);
    EXPECT_EQ(timeGetTime(), clock);
    EXPECT_EQ(DevicePosition(), 40u);
    EXPECT_FALSE(WaveHeaderDone(&a.header));

    ASSERT_EQ(waveOutReset(FDevice), MMSYSERR_NOERROR);
    EXPECT_TRUE(ManualDevice::IsPaused()) << "a reset does not lift a pause";
    ASSERT_EQ(waveOutWrite(FDevice, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutRestart(FDevice), MMSYSERR_NOERROR);
    EXPECT_FALSE(ManualDevice::IsPaused());
    EXPECT_EQ(ManualDevice::PlayAll(), 50u);
    // The reset dropped the last 60 bytes of a, so the played bytes are its first 40 followed by
    // all of b.
    std::vector<BYTE> expected(a.data.begin(), a.data.begin() + 40);
    expected.insert(expected.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(ManualDevice::Played(), expected);
}

TEST_F(ManualDeviceTest, RefusesTheChosenCallWithTheGivenCodeAndChangesNothing) {
    PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    // Refuse takes the call, the code it answers, how many calls to let through first and how many
    // to refuse after that. Left out, these last two mean the next call, once.
    ManualDevice::Refuse(ManualDevice::Call::Open, 4);
    EXPECT_EQ(waveOutOpen(&FDevice, 0, AsFormat(format), FWindow.Callback(), 0, CALLBACK_WINDOW),
              4u);
    EXPECT_FALSE(ManualDevice::IsOpen());
    Open(); // refused once only

    // The fourth prepare fails; the ones around it do not.
    ManualDevice::Refuse(ManualDevice::Call::Prepare, 11, 3);
    // These blocks live in the test and not in FBlocks, so it must get them back from the device
    // before it ends.
    TestBlock blocks[] = {{8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}};
    MMRESULT results[5];
    for (int i = 0; i < 5; ++i)
        results[i] = waveOutPrepareHeader(FDevice, &blocks[i].header, sizeof(WAVEHDR));
    EXPECT_EQ(std::vector<MMRESULT>(results, results + 5), (std::vector<MMRESULT>{0, 0, 0, 11, 0}));
    EXPECT_EQ(blocks[3].header.dwFlags & WHDR_PREPARED, 0u);

    // Lets one write through, refuses two, then accepts again: 0, 7, 7, 0. Block 3 is passed over
    // because its prepare was refused.
    ManualDevice::Refuse(ManualDevice::Call::Write, 7, 1, 2);
    EXPECT_EQ(waveOutWrite(FDevice, &blocks[0].header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutWrite(FDevice, &blocks[1].header, sizeof(WAVEHDR)), 7u);
    EXPECT_EQ(waveOutWrite(FDevice, &blocks[2].header, sizeof(WAVEHDR)), 7u);
    EXPECT_EQ(waveOutWrite(FDevice, &blocks[4].header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(ManualDevice::Queue(), (std::vector<WAVEHDR*>{&blocks[0].header, &blocks[4].header}));
    EXPECT_EQ(blocks[1].header.dwFlags & WHDR_INQUEUE, 0u);

    // A refusal count of 0 has no end of its own; StopRefusing below lifts it.
    ManualDevice::Refuse(ManualDevice::Call::Query, WAVERR_BADFORMAT, 0, 0); // for ever
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(waveOutOpen(nullptr, 0, AsFormat(format), 0, 0, WAVE_FORMAT_QUERY),
                  WAVERR_BADFORMAT);
    ManualDevice::Refuse(ManualDevice::Call::Caps, MMSYSERR_NODRIVER);
    WAVEOUTCAPS caps{};
    EXPECT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    ManualDevice::StopRefusing();
    EXPECT_EQ(waveOutOpen(nullptr, 0, AsFormat(format), 0, 0, WAVE_FORMAT_QUERY), 0u);

    // Playing out the queue takes blocks 0 and 4 off the device; a header still queued cannot be
    // unprepared.
    ManualDevice::PlayAll();
    for (TestBlock& b : blocks)
        waveOutUnprepareHeader(FDevice, &b.header, sizeof(WAVEHDR));
}

TEST_F(ManualDeviceTest, ReportsTheCapabilitiesAndCountItWasInstalledWith) {
    ManualDevice::Install({.deviceCount = 3,
                           .productName = "A product name that is far too long to keep",
                           .channels = 1,
                           .support = WAVECAPS_SYNC});
    EXPECT_EQ(waveOutGetNumDevs(), 3u);
    WAVEOUTCAPS caps{};
    ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    // szPname has room for 32 characters, so 31 are kept before the closing zero.
    EXPECT_STREQ(caps.szPname, "A product name that is far too ");
    EXPECT_EQ(caps.wChannels, 1u);
    EXPECT_EQ(caps.dwSupport, WAVECAPS_SYNC);
    EXPECT_EQ(waveOutGetDevCapsA(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

    ManualDevice::Install({.deviceCount = 0});
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    // Without devices the mapper has nothing to stand for and is refused as well.
    EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    EXPECT_EQ(waveOutOpen(&FDevice, WAVE_MAPPER, AsFormat(format), 0, 0, 0), MMSYSERR_BADDEVICEID);
}

} // namespace
