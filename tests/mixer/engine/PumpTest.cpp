// The pump on the message loop: played blocks refilled, finish notices, the two remix
// strategies and the idle reset of the position origin.
#include "EngineFixture.h"

#include "mixer/Mixing.h"
#include "mixer/PlayPosition.h"
#include "mixer/Pump.h"
#include "platform/messages/QueueState.h"
#include <wavemix/platform/messages/Messages.h>

#include <functional>

namespace {

// Drives the pump with a device that plays only when told to, then looks at the notices, the
// channel queues, the queue of blocks and the positions. ManualDevice::Play moves the device alone
// and leaves the messages of finished blocks waiting, while PlayBytes also lets the message loop
// handle them. The pump they bring reports plays whose end the device has passed and refills the
// blocks. The later tests start a play inside output that is already mixed, which is either mixed
// again from the playing position or, with Remix=2, left alone while the play moves behind it.
class PumpTest : public EngineTest {
protected:
    // Small blocks and the device's own position, so that every position is exact.
    void StartExact(const std::string& extra = "") {
        // The extra text lands in the Manual Output section unless it opens a section of its own.
        WriteIni("[default]\nGoodWavePos=1\n[Manual Output]\nWaveBlockLen=512\n" + extra);
        Start();
    }
};

TEST_F(PumpTest, AFinishedPlayIsReportedOnceAtTheFirstPumpAfterItsEnd) {
    StartExact();
    MixWave* wave = MakeWave(Ramp(1000));
    Play(2, wave);
    EXPECT_EQ(Session()->ChannelQueue[2]->EndPosition, 1000);
    PlayBytes(512); // a pump, but the device is not there yet
    EXPECT_TRUE(Notices().empty());
    PlayBytes(511); // past 1000, but no block done: no pump
    EXPECT_TRUE(Notices().empty());
    EXPECT_NE(Session()->ChannelQueue[2], nullptr);
    // Position 1024 completes the second block, and its message brings the pump that finds the end
    // at 1000 passed.
    PlayBytes(1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{2, wave}}));
    EXPECT_EQ(Session()->ChannelQueue[2], nullptr);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    ManualDevice::PlayAll();
    Pump();
    EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(PumpTest, NoticesGoOutInChannelOrderThenQueueOrder) {
    StartExact();
    MixWave* a = MakeWave(Ramp(100, 1));
    MixWave* b = MakeWave(Ramp(100, 2));
    MixWave* c = MakeWave(Ramp(150, 3));
    MixWave* quiet = MakeWave(Ramp(100, 4));
    // Held plays wait for the first one without the flag, so all four are placed together. They
    // end by 200, inside the first block, and one pump reports them. The play on channel 1 ends at
    // 150 and still comes before the one on channel 3 that ends at 100: the order is not that of
    // the ends.
    Play(3, a, PLAY_HOLD);
    Play(3, b, PLAY_HOLD);
    Play(1, c, PLAY_HOLD);
    Play(5, quiet, 0, 0, false); // no window, no notice
    PlayBytes(512);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{1, c}, {3, a}, {3, b}}));
}

struct DropCase {
    const char* name;
    std::function<void(EngineTest&, hMixSession, MixWave*)> drop;
};

class DroppedPlayTest : public PumpTest {
protected:
    void Freeing(MixWave* wave) { FreeWave(wave); }
    // The replacement asks for no notice, since its own would break the check that none arrived.
    void Replacing(MixWave* other) { Play(0, other, PLAY_REPLACEQUEUE, 0, false); }
};

TEST_F(DroppedPlayTest, DroppedPlaysAreNeverReported) {
    const char* names[] = {"flushed", "flushed keeping the mix", "replaced", "closed", "freed"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        StartExact();
        MixWave* wave = MakeWave(Ramp(3000));
        MixWave* other = MakeWave(Ramp(100, 9));
        Play(0, wave);
        // The play is dropped part way through, with more of it already mixed and waiting at the
        // device.
        PlayBytes(512);
        switch (i) {
        case 0:
            WaveMixFlushChannel(FHandle, 0, 0);
            break;
        case 1:
            WaveMixFlushChannel(FHandle, 0, FLUSH_KEEP_MIXED);
            break;
        case 2:
            Replacing(other);
            break;
        case 3:
            WaveMixCloseChannel(FHandle, 0, 0);
            break;
        case 4:
            Freeing(wave);
            break;
        }
        // These 10240 bytes reach far beyond the 3000 of the wave, so a play wrongly kept would
        // have ended and been reported by now.
        for (int n = 0; n < 20; ++n)
            PlayBytes(512);
        EXPECT_TRUE(Notices().empty());
        EXPECT_EQ(DeviceQueueHead, nullptr);
        // Each way of dropping gets a fresh session. The last SetUp leaves one for the framework's
        // own TearDown to end.
        TearDown();
        SetUp();
    }
}

TEST_F(PumpTest, ALoopForeverKeepsEveryBlockAtTheDeviceUntilFlushed) {
    StartExact();
    std::vector<BYTE> samples = Ramp(333);
    MixWave* forever = MakeWave(samples);
    MixWave* behind = MakeWave(std::vector<BYTE>(100, 255));
    Play(0, forever, 0, LOOPS_FOREVER);
    Play(0, behind);
    PlayNode* queued = Session()->ChannelQueue[0]->Next;
    // A play behind an endless one has no start that can be computed. Both its positions are the
    // marker, and its length is not added to it.
    EXPECT_EQ(queued->StartPosition, POSITION_NEVER);
    EXPECT_EQ(queued->EndPosition, POSITION_NEVER);
    // Steps of 300 do not match the blocks of 512, so some finish a block and some do not, and the
    // device must hold three blocks after either. The 15000 bytes take the wave of 333 round 45
    // times.
    for (int n = 0; n < 50; ++n) {
        PlayBytes(300);
        ASSERT_EQ(DeviceQueue().size(), 3u);
        ASSERT_EQ(ManualDevice::Queue().size(), 3u);
    }
    std::vector<BYTE> played = ManualDevice::Played();
    ASSERT_EQ(played.size(), 50u * 300u);
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], samples[i % samples.size()]) << i;
    EXPECT_TRUE(Notices().empty());

    WaveMixFlushChannel(FHandle, 0, 0);
    Pump();
    EXPECT_EQ(DeviceQueueHead, nullptr);
    EXPECT_EQ(ManualDevice::QueuedBytes(), 0u);
    // With the channel flushed and the device drained, the pump has nothing to mix, so the count
    // of writes must stand still from here.
    const unsigned writes = ManualDevice::CallCounts().writes;
    PlayBytes(5000);
    EXPECT_EQ(ManualDevice::CallCounts().writes, writes);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(PumpTest, RemixBlocksMixesAgainFromThePlayPositionAndSwapsTheBlocks) {
    WriteIni("[default]\nGoodWavePos=1\n");
    Start();
    MixWave* first = MakeWave(Noise(20000, 1));
    MixWave* second = MakeWave(Noise(3000, 2));
    Play(0, first);
    // No block of 2048 is finished yet, so nothing is refilled and 5144 mixed bytes still lie
    // ahead of the device.
    ASSERT_EQ(ManualDevice::Play(1000), 1000u);
    ASSERT_EQ(Session()->MixPosition, 6144);
    const unsigned resets = ManualDevice::CallCounts().resets;
    Play(1, second, PLAY_ATONCE);
    EXPECT_EQ(Session()->ChannelQueue[1]->StartPosition, 1000);
    EXPECT_EQ(ManualDevice::CallCounts().resets, resets + 1);
    EXPECT_FALSE(ManualDevice::IsPaused());
    // The reset sets the device's own count back to 0, so the 1000 has to come from the offset
    // kept by the session.
    EXPECT_EQ(GetPlayPosition(1), 1000);
    EXPECT_EQ(Session()->MixPosition, 1000 + 3 * 2048);
    std::vector<OutputBlock*> queue = DeviceQueue();
    ASSERT_EQ(queue.size(), 3u);
    std::vector<WAVEHDR*> atDevice = ManualDevice::Queue();
    ASSERT_EQ(atDevice.size(), 3u);
    // The session's queue and the device's must hold the same blocks in the same order, here from
    // 1000, 3048 and 5096.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queue[static_cast<std::size_t>(i)]->StartPosition, 1000 + i * 2048);
        EXPECT_EQ(atDevice[static_cast<std::size_t>(i)],
                  &queue[static_cast<std::size_t>(i)]->Header);
    }
    std::vector<BYTE> expected = ExpectedStream(*Session(), 1000, 1000 + 3 * 2048);
    ManualDevice::ClearPlayed();
    ASSERT_EQ(ManualDevice::Play(3 * 2048), 3u * 2048u);
    EXPECT_EQ(ManualDevice::Played(), expected);
}

TEST_F(PumpTest, RemixBlocksLeavesTheBlocksItHadNothingForFree) {
    StartExact();
    Play(0, MakeWave(Ramp(300)));
    ASSERT_EQ(DeviceQueue().size(), 1u);
    ASSERT_EQ(ManualDevice::Play(100), 100u);
    // Both plays end at 300, and the first block mixed again covers 100 to 611. Nothing is left
    // for a second one, so the other blocks must be free afterwards.
    Play(1, MakeWave(Ramp(200, 5)), PLAY_ATONCE);
    EXPECT_EQ(DeviceQueue().size(), 1u);
    EXPECT_EQ(FreeBlockCount(), Session()->BlockCount - 1);
    EXPECT_EQ(ManualDevice::Queue().size(), 1u);
    EXPECT_EQ(Session()->MixPosition, 100 + 512);
}

TEST_F(PumpTest, ARefusedRemixWriteRestartsTheDevice) {
    StartExact();
    Play(0, MakeWave(Ramp(5000)));
    ASSERT_EQ(ManualDevice::Play(100), 100u);
    // One block of the remix gets through before the refusal, so the error comes while the ring is
    // only partly rebuilt.
    ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM, 1);
    try {
        Play(1, MakeWave(Ramp(200, 5)), PLAY_ATONCE);
        FAIL() << "no error";
    } catch (const EWaveMixError& e) {
        EXPECT_STREQ(e.what(), "Failed to write block to device");
    }
    // The device must run again even when the remix is left by an exception. Paused, it would
    // never finish the block it holds, and no message would bring the pump.
    EXPECT_FALSE(ManualDevice::IsPaused());
    EXPECT_EQ(ManualDevice::Queue().size(), 1u);
    // The block written plays, and the pump recovers the ring.
    PlayBytes(512);
    EXPECT_EQ(DeviceQueue().size(), 3u);
    EXPECT_EQ(ManualDevice::Queue().size(), 3u);
}

TEST_F(PumpTest, DelayNewPlayMovesTheNewPlayBehindTheMixedOutput) {
    WriteIni("[default]\nGoodWavePos=1\nRemix=2\n");
    Start();
    ASSERT_EQ(Session()->RemixProc, &DelayNewPlay);
    std::vector<BYTE> late = Noise(2000, 3);
    Play(0, MakeWave(Noise(20000, 4)));
    ASSERT_EQ(ManualDevice::Play(1000), 1000u);
    const unsigned resets = ManualDevice::CallCounts().resets;
    // The play wanted to run from 1000 to 3000. Start and end both move by 5144, which keeps its
    // length of 2000.
    Play(1, MakeWave(late), PLAY_ATONCE);
    PlayNode* moved = Session()->ChannelQueue[1];
    EXPECT_EQ(moved->StartPosition, 6144);
    EXPECT_EQ(moved->EndPosition, 8144);
    Play(2, MakeWave(Ramp(10)), PLAY_ATONCE, LOOPS_FOREVER);
    EXPECT_EQ(Session()->ChannelQueue[2]->StartPosition, 6144);
    EXPECT_EQ(Session()->ChannelQueue[2]->EndPosition, POSITION_NEVER);
    EXPECT_EQ(ManualDevice::CallCounts().resets, resets); // the device was left alone
    // The endless play starts at 6144, just where mixing stands, so none of it is in the blocks
    // yet and keeping the mix leaves no trace of it.
    WaveMixFlushChannel(FHandle, 2, FLUSH_KEEP_MIXED);

    // Built before the device goes on, because the pump takes finished plays off the queues this
    // is worked out from.
    std::vector<BYTE> expected = ExpectedStream(*Session(), 1000, 10000);
    ManualDevice::ClearPlayed();
    for (int n = 0; n < 9; ++n)
        PlayBytes(1000);
    EXPECT_EQ(ManualDevice::Played(), expected);
}

TEST_F(PumpTest, DelayNewPlayKeepsANeverEndingPlayNeverEnding) {
    WriteIni("[default]\nRemix=2\n");
    Start();
    PlayNode node{};
    Session()->MixPosition = 6144;
    node.StartPosition = 1000;
    node.EndPosition = POSITION_NEVER;
    DelayNewPlay(0, &node);
    EXPECT_EQ(node.StartPosition, 6144);
    EXPECT_EQ(node.EndPosition, POSITION_NEVER);
    node.StartPosition = 1000;
    // Moving the start from 1000 to 6144 would add 5144 to an end only 100 short of the marker, so
    // the end is held there.
    node.EndPosition = POSITION_NEVER - 100; // would pass the end of the range
    Session()->MixPosition = 6144;
    DelayNewPlay(0, &node);
    EXPECT_EQ(node.EndPosition, POSITION_NEVER);
}

TEST_F(PumpTest, ResetIfIdleWaitsForFinishedPlaysToBeReported) {
    StartExact();
    Play(0, MakeWave(Ramp(100)));
    ManualDevice::PlayAll();
    // The block comes back without a pump, so the play is over but not yet reported.
    UnlinkBlock(DeviceQueueHead);
    MarkBlockFree(OutputBlocks[0]);
    ASSERT_EQ(DeviceQueueHead, nullptr);
    // The play still queued must hold the reset back. With the position at 0 again, its end at 100
    // would seem to lie ahead and the notice would not be due.
    ResetIfIdle();
    EXPECT_EQ(Session()->MixPosition, 512);
    // This takes the finished play off its channel, and only then does the second call reset the
    // origin.
    NotifyFinishedPlays();
    ResetIfIdle();
    EXPECT_EQ(Session()->MixPosition, 0);
    EXPECT_EQ(GetPlayPosition(1), 0);
    EXPECT_EQ(GetPlayPosition(0), 0);
}

TEST_F(PumpTest, WithoutADeviceOwnerThePumpDoesNothing) {
    FHandle = WaveMixInit();
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
    PumpBlocks();
    EXPECT_EQ(CurrentSession, FHandle);
    EXPECT_EQ(ManualDevice::CallCounts().writes, 0u);
    EXPECT_EQ(CallbackWindowProc(nullptr, WM_USER, 1, 2), 0);
}

TEST_F(PumpTest, MessagesAreHandledOnlyByTheLoopBetweenCalls) {
    StartExact();
    MixWave* wave = MakeWave(Ramp(600));
    Play(0, wave);
    ManualDevice::Play(1024); // both blocks done, their messages waiting
    const int waiting = PendingMessageCount();
    ASSERT_EQ(waiting, 2);
    // Neither this play nor the flush may handle the waiting messages. They can add to them, hence
    // the comparison with at least two, but the finished play stays unreported until the loop
    // runs.
    Play(1, MakeWave(Ramp(50)), 0, 0, false);
    WaveMixFlushChannel(FHandle, 3, FLUSH_KEEP_MIXED);
    EXPECT_GE(PendingMessageCount(), waiting);
    EXPECT_TRUE(Notices().empty());
    Pump();
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, wave}}));
}

} // namespace
