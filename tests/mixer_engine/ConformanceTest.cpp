// Held requests placed together, several of them needing the blocks already written to be
// mixed again: the remix is handed the last placed request that needs one, at its start.
#include "EngineFixture.h"

#include "mixer/Pump.h"

namespace {

class HeldBatchRemixTest : public EngineTest, public testing::WithParamInterface<int> {
protected:
    // Channel 0 plays 10000 bytes and channel 2 3000 bytes, both from 0; three blocks of 2048
    // are at the device and the device has played 1000 bytes. Then a held request at once on
    // the empty channel 1 (from 1000) and a request at once behind channel 2's play (from 3000)
    // are placed together; both start inside the output already mixed.
    void PlaceBatch() {
        WriteIni("[default]\nGoodWavePos=1\nRemix=" + std::to_string(GetParam()) + "\n");
        StartSession();
        Play(0, MakeWave(Ramp(10000, 1)), PLAY_HOLD);
        Play(2, MakeWave(Ramp(3000, 2)));
        ASSERT_EQ(Session()->MixPosition, 6144);
        ASSERT_EQ(ManualDevice::Play(1000), 1000u);
        FHeld = MakeWave(Ramp(500, 3));
        FLast = MakeWave(Ramp(500, 4));
        Play(1, FHeld, PLAY_HOLD | PLAY_ATONCE);
        Play(2, FLast, PLAY_ATONCE);
    }

    MixWave* FHeld = nullptr;
    MixWave* FLast = nullptr;
};

TEST_P(HeldBatchRemixTest, TheLastPlacedRequestThatNeedsTheRemixGetsIt) {
    PlaceBatch();
    PlayNode* held = Session()->ChannelQueue[1];
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->Wave, FHeld);
    PlayNode* last = Session()->ChannelQueue[2]->Next;
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->Wave, FLast);
    if (GetParam() == 2) {
        // Only the request handed to the remix is moved behind the mixed output.
        EXPECT_EQ(last->StartPosition, 6144);
        EXPECT_EQ(last->EndPosition, 6644);
        EXPECT_EQ(held->StartPosition, 1000);
        EXPECT_EQ(held->EndPosition, 1500);
    } else {
        // The blocks are mixed again from the start of the last request.
        EXPECT_EQ(held->StartPosition, 1000);
        EXPECT_EQ(last->StartPosition, 3000);
        std::vector<OutputBlock*> blocks = DeviceQueue();
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0]->StartPosition, 3000);
        EXPECT_EQ(Session()->MixPosition, 3000 + 3 * 2048);
    }
}

INSTANTIATE_TEST_SUITE_P(Strategies, HeldBatchRemixTest, testing::Values(1, 2));

} // namespace
