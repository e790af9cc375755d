// Play requests: their checks, the channel choice, held requests and the placing rules.
#include "EngineFixture.h"

#include "mixer/PlayPosition.h"
#include "tests/support/Raised.h"
#include <wavemix/platform/messages/Messages.h>

#include <functional>

namespace {

// Drives WaveMixPlay from the caller's side and checks what a request leaves behind: an error
// message, a node on a channel queue or on the held list, and the resulting device calls. A
// request passes its checks, is given a channel and a stamp, takes a node from the fixed pool, and
// is then either held or placed together with the requests held before it. Most placing tests play
// a known number of bytes first, because start positions depend on both the play position and how
// far mixing has got. Tests that loop over cases rebuild the fixture between them.
class PlayTest : public EngineTest {
protected:
    std::string PlayError(MixPlayParams* params) {
        return RaisedMessage([&] { WaveMixPlay(params); });
    }
    void StartExact(int channels = MIX_CHANNELS) {
        // GoodWavePos=1 goes with tests that expect the play position to equal the bytes the
        // device has played, such as 700. With blocks of 512, three filled blocks put the mixing
        // position at 1536, a number used throughout.
        WriteIni("[default]\nGoodWavePos=1\n[Manual Output]\nWaveBlockLen=512\n");
        StartWithChannels(channels);
    }
};

TEST_F(PlayTest, RequestsAreCheckedInOrder) {
    FHandle = WaveMixInit();
    MixWave* wave = MakeWave(Ramp(100));
    MixPlayParams params = Request(0, wave);
    EXPECT_EQ(PlayError(nullptr), "nil parameters pointer passed to WaveMixPlay");
    // Each step repairs one fault and leaves the later ones in place, which is what proves the
    // order: here session and wave are both null, and the session is reported.
    params.Session = nullptr;
    params.Wave = nullptr;
    EXPECT_EQ(PlayError(&params), "Invalid Session handle");
    params.Session = FHandle;
    EXPECT_EQ(PlayError(&params), "nil wave pointer passed to WaveMixPlay!");
    params.Wave = wave;
    EXPECT_EQ(PlayError(&params),
              "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)");
    WaveMixActivate(FHandle, 1);
    EXPECT_EQ(PlayError(&params), "You must open a channel before you can play a wave");
    // None of the refusals above may count as a use or cost a node.
    EXPECT_EQ(Session()->PlayStamp, 0);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
}

TEST_F(PlayTest, AChannelNumberOutOfRangeChangesNothing) {
    Start();
    MixWave* wave = MakeWave(Ramp(100));
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, and the
    // elements of this list must share one type.
    for (LONG channel : {-1, 8, 1000, -2147483647 - 1}) {
        MixPlayParams params = Request(channel, wave);
        EXPECT_EQ(PlayError(&params), "Invalid channel number");
        // The unary plus hands over a copy of the field, as EXPECT_EQ takes its arguments by
        // reference.
        EXPECT_EQ(+params.Channel, channel);
    }
    EXPECT_EQ(Session()->PlayStamp, 0);
    for (LONG lastUse : Session()->ChannelLastUse)
        EXPECT_EQ(lastUse, 0);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    EXPECT_EQ(Session()->HeldRequests, nullptr);
}

TEST_F(PlayTest, AClosedChannelIsRefusedButItsStampAdvances) {
    StartWithChannels(3);
    WaveMixCloseChannel(FHandle, 1, 0);
    MixPlayParams params = Request(1, MakeWave(Ramp(100)));
    EXPECT_EQ(PlayError(&params), "The specified channel was not open");
    // The stamp is advanced before the channel is found closed, unlike for a number out of range,
    // which is refused earlier. No node has been taken at that point.
    EXPECT_EQ(Session()->PlayStamp, 1);
    EXPECT_EQ(Session()->ChannelLastUse[1], 1);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
}

TEST_F(PlayTest, AUsedUpPoolIsNotEnoughMemory) {
    StartWithChannels(2);
    MixWave* wave = MakeWave(Ramp(100));
    // Held and placed requests draw on the same pool, so the mix of both must still exhaust it
    // after NODE_POOL_SIZE requests.
    for (int i = 0; i < NODE_POOL_SIZE; ++i)
        Play(i % 2, wave, i % 3 == 0 ? PLAY_HOLD : 0);
    EXPECT_EQ(FreeNodeCount(), 0);
    MixPlayParams params = Request(0, wave);
    EXPECT_EQ(PlayError(&params), "Not enough memory");
    // The request that found no node was stamped all the same, hence one more than the pool size.
    EXPECT_EQ(Session()->PlayStamp, NODE_POOL_SIZE + 1);
    // A node comes back once a play has been played.
    PlayBytes(2048);
    EXPECT_EQ(PlayError(&params), "");
}

struct LeastUsedCase {
    const char* name;
    std::vector<int> open;     // channels opened
    std::vector<int> busy;     // channels with a play queued
    std::vector<LONG> lastUse; // ChannelLastUse of channels 0..7
    LONG expected;             // -1: refused
};

TEST_F(PlayTest, TheLeastUsedChannelWalk) {
    // The results fit a walk from channel 0 that moves only to an open channel with a strictly
    // lower stamp. Stamps {4, 2, 2} give 1, since the tie does not move it on. With {1, 9, 5}
    // channel 0 stays although 1 is empty. Channel 0 is the starting candidate even when closed:
    // its stamp 0 cannot be beaten and the play is refused, while its stamp 4 loses to the 2 of
    // channel 3.
    const LeastUsedCase cases[] = {
        {"all open and empty", {0, 1, 2, 3, 4, 5, 6, 7}, {}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"0 busy, 1 empty and never used", {0, 1, 2, 3}, {0}, {5, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"an empty channel wins only when the walk reaches it",
         {0, 1, 2},
         {0, 2},
         {1, 9, 5, 0, 0, 0, 0, 0},
         0},
        {"the oldest busy channel", {0, 1, 2, 3}, {0, 1, 2, 3}, {7, 3, 2, 6, 0, 0, 0, 0}, 2},
        {"a tie keeps the earlier channel", {0, 1, 2}, {0, 1, 2}, {4, 2, 2, 0, 0, 0, 0, 0}, 1},
        {"empty after busy older ones", {0, 1, 2, 3}, {0, 1}, {3, 1, 0, 0, 0, 0, 0, 0}, 2},
        {"closed channel 0 never used", {1, 2, 3}, {}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"closed channel 0 with an older open one", {2, 3}, {3}, {4, 0, 9, 2, 0, 0, 0, 0}, 3},
    };
    for (const LeastUsedCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithChannels(0);
        for (int channel : c.open)
            WaveMixOpenChannel(FHandle, channel, CHANNELS_ONE);
        MixWave* wave = MakeWave(Ramp(20000));
        for (int channel : c.busy)
            Play(channel, wave);
        // The plays above stamped their channels themselves, so the wanted stamps have to be
        // written after them.
        for (int i = 0; i < MIX_CHANNELS; ++i)
            Session()->ChannelLastUse[i] = c.lastUse[static_cast<std::size_t>(i)];
        Session()->PlayStamp = 100;
        // Channel 77 is out of range on purpose: with PLAY_LEASTUSEDCHANNEL the number passed in
        // is not examined but replaced by the chosen one.
        MixPlayParams params = Request(77, wave, PLAY_LEASTUSEDCHANNEL);
        std::string error = PlayError(&params);
        if (c.expected < 0) {
            EXPECT_EQ(error, "The specified channel was not open");
            // Even a refused request gets the chosen channel written back and that channel
            // stamped.
            EXPECT_EQ(+params.Channel, 0);
            EXPECT_EQ(Session()->ChannelLastUse[0], 101);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(+params.Channel, c.expected);
            EXPECT_EQ(Session()->ChannelLastUse[c.expected], 101);
            // A busy channel already has a play at its head, so the new node has to be looked for
            // at the end.
            PlayNode* last = Session()->ChannelQueue[c.expected];
            while (last->Next != nullptr)
                last = last->Next;
            EXPECT_EQ(+last->Request.Channel, c.expected);
        }
        // Each case needs an unused session and device. The last SetUp here is matched by the
        // TearDown that the framework runs after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(PlayTest, OnAnIdleDeviceTheFillIsPausedAndStartsTogether) {
    StartExact();
    std::vector<BYTE> samples = Noise(1200, 4);
    Play(0, MakeWave(samples));
    ManualDevice::Counts counts = ManualDevice::CallCounts();
    EXPECT_EQ(counts.pauses, 1u);
    EXPECT_EQ(counts.restarts, 1u);
    // 1200 bytes need three blocks of 512, and the last one is filled up with 1536 - 1200 = 336
    // bytes of silence. Pausing around the writes keeps the first block from sounding before the
    // others are queued.
    EXPECT_EQ(counts.writes, 3u);
    EXPECT_FALSE(ManualDevice::IsPaused());
    EXPECT_EQ(Session()->ChannelQueue[0]->StartPosition, 0);
    EXPECT_EQ(Session()->ChannelQueue[0]->EndPosition, 1200);
    EXPECT_EQ(ManualDevice::PlayAll(), 1536u);
    std::vector<BYTE> played = ManualDevice::Played();
    EXPECT_EQ(std::vector<BYTE>(played.begin(), played.begin() + 1200), samples);
    EXPECT_EQ(std::vector<BYTE>(played.begin() + 1200, played.end()), std::vector<BYTE>(336, 128));
}

TEST_F(PlayTest, ARequestIsCopiedWhenMade) {
    StartExact();
    MixWave* wave = MakeWave(Ramp(100));
    MixPlayParams params = Request(2, wave, PLAY_ATONCE, 4);
    WaveMixPlay(&params);
    // The caller may reuse its parameters at once; these changes must not reach the queued node.
    params.Channel = 5;
    params.Loops = 0;
    params.Wave = nullptr;
    PlayNode* node = Session()->ChannelQueue[2];
    EXPECT_EQ(+node->Request.Channel, 2);
    EXPECT_EQ(+node->Request.Loops, 4);
    EXPECT_EQ(node->Wave, wave);
    EXPECT_EQ(node->Length, 100);
    EXPECT_EQ(node->Data, reinterpret_cast<BYTE*>(wave->Header.lpData));
    // Four loops make five passes of 100 bytes.
    EXPECT_EQ(node->EndPosition, node->StartPosition + 500);
}

TEST_F(PlayTest, APlayEndingBeyondThePositionRangeNeverEnds) {
    StartExact();
    MixWave* wave = MakeWave(Ramp(40000));
    Play(0, wave, 0, 65534); // 65535 x 40000 bytes: past the last position
    EXPECT_EQ(Session()->ChannelQueue[0]->EndPosition, POSITION_NEVER);
    Play(1, wave, 0, 53000); // 2120040000 bytes after the mixed output: still within
    EXPECT_EQ(Session()->ChannelQueue[1]->StartPosition, 1536);
    // 53001 passes of 40000 bytes end at 2120041536, below the 32-bit limit of 2147483647, whereas
    // the 2621400000 bytes of the first play exceed it.
    EXPECT_EQ(Session()->ChannelQueue[1]->EndPosition, 1536 + 2120040000);
}

struct PlacingCase {
    const char* name;
    DWORD flags;
    bool queueBehind;   // a play of 3000 bytes from 0 is queued on the channel first
    LONG expectedStart; // with the device at 700 and the mixing at 1536
    bool remix;
};

TEST_F(PlayTest, PlacingRules) {
    // The device has played 700 bytes while 1536 are mixed. A start at 1536 leaves the mixed
    // blocks valid; a start at 700 falls inside them, so they must be thrown away and mixed again.
    // Replacing the queue remixes whatever the start. Behind a play that ends at 3000 both ways of
    // placing agree, as 3000 is later than either position.
    const PlacingCase cases[] = {
        {"empty queue: after the mixed output", 0, false, 1536, false},
        {"empty queue at once: the play position", PLAY_ATONCE, false, 700, true},
        {"behind a play: its end or the mixing, the later", 0, true, 3000, false},
        {"behind a play at once: exactly its end", PLAY_ATONCE, true, 3000, false},
        {"replacing: after the mixed output, and a remix", PLAY_REPLACEQUEUE, true, 1536, true},
        {"replacing an empty queue still remixes", PLAY_REPLACEQUEUE, false, 1536, true},
        {"replacing at once", PLAY_REPLACEQUEUE | PLAY_ATONCE, true, 700, true},
        {"flags beyond the low 8 bits are not examined", 0x100 | PLAY_ATONCE, false, 700, true},
    };
    for (const PlacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartExact();
        // Held, so that it is released by the next play and both start at 0.
        if (c.queueBehind)
            Play(0, MakeWave(Ramp(3000, 2)), PLAY_HOLD, 0, false);
        Play(1, MakeWave(Ramp(20000, 1)), 0, 0, false); // keeps the device busy
        ASSERT_EQ(ManualDevice::Play(700), 700u);
        ASSERT_EQ(Session()->MixPosition, 1536);
        const unsigned resets = ManualDevice::CallCounts().resets;
        MixWave* wave = MakeWave(Ramp(100, 3));
        Play(0, wave, c.flags, 1);
        PlayNode* node = Session()->ChannelQueue[0];
        while (node->Next != nullptr)
            node = node->Next;
        EXPECT_EQ(node->Wave, wave);
        EXPECT_EQ(node->StartPosition, c.expectedStart);
        EXPECT_EQ(node->EndPosition, c.expectedStart + 200);
        // A remix is recognised by the one device reset it causes.
        EXPECT_EQ(ManualDevice::CallCounts().resets, resets + (c.remix ? 1u : 0u));
        // The new node stands alone unless a play was queued first and was not replaced.
        EXPECT_EQ(Session()->ChannelQueue[0]->Next == nullptr,
                  !c.queueBehind || (c.flags & PLAY_REPLACEQUEUE));
        TearDown();
        SetUp();
    }
}

TEST_F(PlayTest, AtOnceBehindAPlayThatHasEndedInThePastRemixes) {
    StartExact();
    Play(0, MakeWave(Ramp(300, 2)), PLAY_HOLD, 0, false);
    Play(1, MakeWave(Ramp(20000, 1)), 0, 0, false);
    ASSERT_EQ(ManualDevice::Play(700), 700u); // the 300-byte play has ended
    Play(0, MakeWave(Ramp(100, 3)), PLAY_ATONCE);
    // The finished play is still at the head of the queue. Its end, 300, has passed, so the start
    // moves up to the play position instead of lying in the past.
    EXPECT_EQ(Session()->ChannelQueue[0]->Next->StartPosition, 700); // the play position
    EXPECT_EQ(ManualDevice::CallCounts().resets, 1u);
}

TEST_F(PlayTest, AWaveBehindALoopForeverNeverSoundsUntilFlushed) {
    StartExact();
    Play(0, MakeWave(std::vector<BYTE>(100, 60)), 0, LOOPS_FOREVER);
    Play(0, MakeWave(std::vector<BYTE>(50, 250)));
    Play(0, MakeWave(std::vector<BYTE>(50, 250)), PLAY_ATONCE);
    // A play starts at the end of the one before it, and that end is POSITION_NEVER. PLAY_ATONCE
    // does not get round this, and the value is passed on down the queue.
    for (PlayNode* node = Session()->ChannelQueue[0]->Next; node != nullptr; node = node->Next) {
        EXPECT_EQ(node->StartPosition, POSITION_NEVER);
        EXPECT_EQ(node->EndPosition, POSITION_NEVER);
    }
    for (int n = 0; n < 30; ++n)
        PlayBytes(500);
    for (BYTE b : ManualDevice::Played())
        ASSERT_NE(b, 250);
}

TEST_F(PlayTest, HeldRequestsWaitAndThenStartTogether) {
    StartExact();
    MixWave* a = MakeWave(Ramp(300, 1));
    MixWave* b = MakeWave(Ramp(300, 2));
    MixWave* c = MakeWave(Ramp(300, 3));
    Play(0, a, PLAY_HOLD | PLAY_ATONCE);
    Play(1, b, PLAY_HOLD | PLAY_ATONCE);
    EXPECT_EQ(ManualDevice::CallCounts().writes, 0u);
    EXPECT_EQ(Session()->ChannelQueue[0], nullptr);
    EXPECT_EQ(Session()->ChannelQueue[1], nullptr);
    ASSERT_NE(Session()->HeldRequests, nullptr);
    // The held list is newest first, the reverse of the order in which requests were made.
    EXPECT_EQ(Session()->HeldRequests->Wave, b);
    EXPECT_EQ(Session()->HeldRequests->Next->Wave, a);
    // Held requests are stamped when made, not when they are released.
    EXPECT_EQ(Session()->PlayStamp, 2);
    Play(2, c, PLAY_ATONCE);
    EXPECT_EQ(Session()->HeldRequests, nullptr);
    for (int channel = 0; channel < 3; ++channel) {
        ASSERT_NE(Session()->ChannelQueue[channel], nullptr);
        EXPECT_EQ(Session()->ChannelQueue[channel]->StartPosition, 0);
    }
    // The three plays end at 300, so one block of 512 holds all of them. A write for each release
    // would have put them in different blocks.
    EXPECT_EQ(ManualDevice::CallCounts().writes, 1u);
    PlayBytes(512);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, a}, {1, b}, {2, c}}));
}

TEST_F(PlayTest, HeldRequestsPlaceInOrderOnOneChannel) {
    StartExact();
    MixWave* a = MakeWave(Ramp(100, 1));
    MixWave* b = MakeWave(Ramp(100, 2));
    Play(0, a, PLAY_HOLD);
    Play(0, b, PLAY_HOLD);
    Play(0, a);
    PlayNode* first = Session()->ChannelQueue[0];
    ASSERT_NE(first, nullptr);
    // Although the held list runs newest first, placing follows the order of the requests: a at 0,
    // b at 100, and the last at 200. Placing straight from the list would swap a and b.
    EXPECT_EQ(first->StartPosition, 0);
    EXPECT_EQ(first->Next->Wave, b);
    EXPECT_EQ(first->Next->StartPosition, 100);
    EXPECT_EQ(first->Next->Next->StartPosition, 200);
}

TEST_F(PlayTest, AHeldRequestOnAChannelClosedMeanwhileIsDropped) {
    StartExact();
    MixWave* a = MakeWave(Ramp(100, 1));
    MixWave* b = MakeWave(Ramp(100, 2));
    Play(3, a, PLAY_HOLD);
    WaveMixCloseChannel(FHandle, 3, 0);
    Play(0, b);
    EXPECT_EQ(Session()->HeldRequests, nullptr);
    // Only the node of b is out: the dropped request has given its node back.
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE - 1);
    // Placing must leave the closed mark alone rather than link a node to it.
    EXPECT_EQ(Session()->ChannelQueue[3], CHANNEL_CLOSED);
    // Opening the channel again must not bring the dropped request back, as the notices below
    // confirm.
    WaveMixOpenChannel(FHandle, 3, CHANNELS_ONE);
    PlayBytes(512);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, b}}));
}

TEST_F(PlayTest, AHeldRequestOfAFreedWaveIsNeverMixed) {
    StartExact();
    MixWave* freed = MakeWave(std::vector<BYTE>(100, 250));
    MixWave* kept = MakeWave(Ramp(100, 2));
    Play(0, freed, PLAY_HOLD);
    // The held node still refers to this wave, so releasing it later would mix from freed memory.
    // The sample value 250 would give that away in the output.
    FreeWave(freed);
    Play(1, kept);
    EXPECT_EQ(Session()->ChannelQueue[0], nullptr);
    PlayBytes(512);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{1, kept}}));
    for (BYTE b : ManualDevice::Played())
        ASSERT_NE(b, 250);
}

TEST_F(PlayTest, AFailedFillRestartsTheDevice) {
    StartExact();
    // The count of 1 lets the first write through and refuses the second, so the error arrives in
    // the middle of a fill.
    ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM, 1);
    MixPlayParams params = Request(0, MakeWave(Ramp(3000)));
    EXPECT_EQ(PlayError(&params), "Failed to write block to device");
    // The fill pauses the device first, so the error path has to restart it, or the block already
    // written would stay silent.
    EXPECT_FALSE(ManualDevice::IsPaused());
    EXPECT_EQ(ManualDevice::CallCounts().restarts, 1u);
    // The play was placed: the block written plays and the pump carries on.
    EXPECT_NE(Session()->ChannelQueue[0], nullptr);
    EXPECT_EQ(ManualDevice::PlayAll(), 512u);
}

} // namespace
