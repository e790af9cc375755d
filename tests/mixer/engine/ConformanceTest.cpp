// Held requests placed together, several of them needing the blocks already written to be
// mixed again: the remix is handed the last placed request that needs one and is still queued,
// at its start.
#include "EngineFixture.h"

#include "mixer/Pump.h"

namespace {

// The calls the session's remix strategy received.
struct RemixCall {
    LONG position;
    PlayNode* node;
    bool operator==(const RemixCall&) const = default;
};
std::vector<RemixCall> RemixCalls;
void RecordRemix(LONG position, PlayNode* node) {
    RemixCalls.push_back(RemixCall{position, node});
}

class HeldBatchRemixTest : public EngineTest {
protected:
    // Channel 0 plays 10000 bytes and channel 2 3000 bytes, both from 0; three blocks of 2048
    // are at the device and the device has played 1000 bytes. Then a held request at once on
    // the empty channel 1 (from 1000) and a request at once behind channel 2's play (from 3000)
    // are placed together; both start inside the output already mixed.
    void PlaceBatch(bool record) {
        WriteIni("[default]\nGoodWavePos=1\nRemix=2\n");
        StartSession();
        Play(0, MakeWave(Ramp(10000, 1)), PLAY_HOLD);
        Play(2, MakeWave(Ramp(3000, 2)));
        ASSERT_EQ(Session()->MixPosition, 6144);
        ASSERT_EQ(ManualDevice::Play(1000), 1000u);
        RemixCalls.clear();
        if (record)
            Session()->RemixProc = RecordRemix;
        FHeld = MakeWave(Ramp(500, 3));
        FLast = MakeWave(Ramp(500, 4));
        Play(1, FHeld, PLAY_HOLD | PLAY_ATONCE);
        Play(2, FLast, PLAY_ATONCE);
    }

    MixWave* FHeld = nullptr;
    MixWave* FLast = nullptr;
};

TEST_F(HeldBatchRemixTest, TheLastPlacedRequestThatNeedsTheRemixGetsIt) {
    PlaceBatch(true);
    PlayNode* last = Session()->ChannelQueue[2]->Next;
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->Wave, FLast);
    EXPECT_EQ(RemixCalls, (std::vector<RemixCall>{{3000, last}}));
}

TEST_F(HeldBatchRemixTest, DelayingMovesOnlyThatRequestBehindTheMixedOutput) {
    PlaceBatch(false);
    PlayNode* held = Session()->ChannelQueue[1];
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->Wave, FHeld);
    PlayNode* last = Session()->ChannelQueue[2]->Next;
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->Wave, FLast);
    EXPECT_EQ(last->StartPosition, 6144);
    EXPECT_EQ(last->EndPosition, 6644);
    EXPECT_EQ(held->StartPosition, 1000);
    EXPECT_EQ(held->EndPosition, 1500);
}

class HeldReplaceTest : public EngineTest, public testing::WithParamInterface<int> {};

// After a release and a claim the channel still holds a play that ended at 300, not yet
// reported, while the mixing stands at 400 and no block is at the device. A held request at
// once behind it would start at 300, inside the mixed output; a later request replacing the
// channel's queue drops it again. The play that remains starts at 400 and is mixed from there.
TEST_P(HeldReplaceTest, ARequestDroppedByALaterReplaceIsNotRemixedFor) {
    WriteIni("[default]\nGoodWavePos=1\nRemix=" + std::to_string(GetParam()) +
             "\n[Manual Output]\nWaveBlockLen=512\n");
    StartSession();
    Play(0, MakeWave(Ramp(300, 1)));
    ASSERT_EQ(ManualDevice::Play(400), 400u);
    WaveMixActivate(FHandle, 0);
    WaveMixActivate(FHandle, 1);
    ASSERT_EQ(Session()->MixPosition, 400);
    ASSERT_EQ(DeviceQueueHead, nullptr);
    ASSERT_NE(Session()->ChannelQueue[0], nullptr);

    const int freeBefore = FreeNodeCount();
    Play(0, MakeWave(Ramp(100, 2)), PLAY_HOLD | PLAY_ATONCE);
    MixWave* kept = MakeWave(Ramp(1000, 3));
    Play(0, kept, PLAY_REPLACEQUEUE);
    PlayNode* only = Session()->ChannelQueue[0];
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->Wave, kept);
    EXPECT_EQ(only->Next, nullptr);
    EXPECT_EQ(only->StartPosition, 400);
    EXPECT_EQ(only->EndPosition, 1400);
    EXPECT_EQ(FreeNodeCount(), freeBefore); // the play that ended and the held one went back
    std::vector<OutputBlock*> blocks = DeviceQueue();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0]->StartPosition, 400);
    std::vector<BYTE> expected = ExpectedStream(*Session(), 400, 1400);
    ManualDevice::ClearPlayed();
    while (PlayBytes(512) > 0) {
    }
    std::vector<BYTE> played = ManualDevice::Played();
    ASSERT_GE(played.size(), 1000u);
    played.resize(1000);
    EXPECT_EQ(played, expected);
}

INSTANTIATE_TEST_SUITE_P(Strategies, HeldReplaceTest, testing::Values(1, 2));

} // namespace
