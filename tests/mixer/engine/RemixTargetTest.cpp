// Which request a remix serves. Held requests placed together, several of them needing the
// blocks already written to be mixed again: the remix is handed the last placed request that
// needs one and is still queued, at its start; a request that does not need it never gets it,
// and no play is moved to start before the play ahead of it on its channel has ended (else a
// delayed play would be moved back into the one ahead of it and its start cut, or the blocks
// mixed again from a position that lies ahead, skipping the stream). A request a later replace
// dropped is not remixed for.
#include "EngineFixture.h"

#include "mixer/Pump.h"
#include "tests/support/MixerState.h"

#include <vector>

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
        Start();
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
    Start();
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

class HeldRequestRemix : public EngineTest, public testing::WithParamInterface<const char*> {};

std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, std::size_t from, std::size_t n) {
    return std::vector<BYTE>(bytes.begin() + static_cast<long>(from),
                             bytes.begin() + static_cast<long>(from + n));
}

TEST_P(HeldRequestRemix, ThePlayThatNeedsTheRemixGetsIt) {
    const bool delay = std::string(GetParam()) == "2";
    WriteIni(std::string("[default]\nRemix=") + GetParam() + "\n");
    Start();
    const std::vector<BYTE> longSamples = Ramp(10000, 1);
    const std::vector<BYTE> shortSamples = Ramp(500, 2);
    MixWave* longWave = LoadOutputWave(longSamples);
    MixWave* shortWave = LoadOutputWave(shortSamples);

    Play(0, longWave); // three blocks of 2048 at the device; the play runs to 10000
    ASSERT_EQ(CurrentSession->MixPosition, 6144);
    Play(1, shortWave, PLAY_HOLD | PLAY_ATONCE); // wants to start now, inside the mixed blocks
    Play(0, shortWave);                          // behind the long play: from 10000, no remix
    EXPECT_EQ(DescribeMixerState(), "");

    PlayNode* behind = CurrentSession->ChannelQueue[0]->Next;
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind->StartPosition, 10000) << "the play behind the long one was moved";
    const PlayNode* atOnce = CurrentSession->ChannelQueue[1];
    ASSERT_NE(atOnce, nullptr);
    EXPECT_EQ(atOnce->StartPosition, delay ? 6144 : 0);

    ManualDevice::ClearPlayed();
    PlayToTheEnd();
    std::vector<BYTE> played = ManualDevice::Played();
    ASSERT_GE(played.size(), 10500u);
    // The long play sounds whole from its start, the short one behind it from its first byte.
    EXPECT_EQ(Slice(played, 10000, 500), shortSamples);
    EXPECT_EQ(Slice(played, delay ? 0 : 500, 5644), Slice(longSamples, delay ? 0 : 500, 5644));
    std::vector<BYTE> mixed(500);
    const std::size_t at = delay ? 6144 : 0;
    for (std::size_t i = 0; i < 500; ++i)
        mixed[i] =
            static_cast<BYTE>(std::clamp(longSamples[at + i] + shortSamples[i] - 128, 0, 255));
    EXPECT_EQ(Slice(played, at, 500), mixed) << "the held play is not heard from its start";
}

TEST_P(HeldRequestRemix, PlaysBehindADelayedPlayOnItsChannelMoveWithIt) {
    WriteIni(std::string("[default]\nRemix=") + GetParam() + "\n");
    Start();
    MixWave* longWave = LoadOutputWave(Ramp(10000, 1));
    MixWave* shortWave = LoadOutputWave(Ramp(500, 2));

    Play(0, longWave);
    Play(1, shortWave, PLAY_HOLD | PLAY_ATONCE); // needs the remix
    Play(1, shortWave, PLAY_HOLD);               // behind it: after the mixed output
    Play(2, shortWave);
    EXPECT_EQ(DescribeMixerState(), "");
    const PlayNode* first = CurrentSession->ChannelQueue[1];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_GE(first->Next->StartPosition, first->EndPosition);
}

INSTANTIATE_TEST_SUITE_P(Remix, HeldRequestRemix, testing::Values("1", "2"));

} // namespace
