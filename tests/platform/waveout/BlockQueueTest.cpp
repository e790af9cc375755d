// The queue behind every device: a block is done once its last byte has played, not when its
// bytes are taken; blocks come back in order, those of no length in their place; a reset hands
// every block back at once and starts the stream's count again.
#include "platform/waveout/BlockQueue.h"
#include "tests/platform/waveout/Blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using waveout::BlockQueue;
using waveout::LoadFlags;

bool Done(const TestBlock& b) {
    return (LoadFlags(&b.header) & WHDR_DONE) != 0;
}

class BlockQueueTest : public ::testing::Test {
protected:
    TestBlock& Push(std::size_t length) {
        FBlocks.push_back(std::make_unique<TestBlock>(length, 0));
        FQueue.Push(&FBlocks.back()->header);
        return *FBlocks.back();
    }
    std::uint64_t NextEnd() const {
        std::uint64_t end = 0;
        return FQueue.NextEnd(end) ? end : UINT64_MAX;
    }

    BlockQueue FQueue{waveout::Notify{}};
    std::vector<std::unique_ptr<TestBlock>> FBlocks;
};

TEST_F(BlockQueueTest, ABlockTakenWholeIsDoneOnlyOncePlayedPastItsLastByte) {
    TestBlock& a = Push(100);
    TestBlock& b = Push(50);
    FQueue.Consume(100);
    FQueue.Consume(20);
    EXPECT_FALSE(Done(a)); // taken, not heard
    EXPECT_EQ(FQueue.Remaining(), 30u);
    EXPECT_EQ(FQueue.Count(), 2u);
    EXPECT_EQ(NextEnd(), 100u);

    FQueue.CompletePlayed(99);
    EXPECT_FALSE(Done(a));
    FQueue.CompletePlayed(100);
    EXPECT_TRUE(Done(a));
    EXPECT_EQ(LoadFlags(&a.header) & WHDR_INQUEUE, 0u);

    // Played past what was taken of the next one: it is not whole yet, so it waits.
    FQueue.CompletePlayed(1000);
    EXPECT_FALSE(Done(b));
    EXPECT_EQ(NextEnd(), UINT64_MAX);
    FQueue.Consume(30);
    EXPECT_TRUE(FQueue.AllTaken());
    EXPECT_FALSE(FQueue.Empty());
    EXPECT_EQ(NextEnd(), 150u);
    FQueue.CompletePlayed(150);
    EXPECT_TRUE(Done(b));
    EXPECT_TRUE(FQueue.Empty());
}

TEST_F(BlockQueueTest, BlocksOfNoLengthComeBackInTheirPlaceInTheStream) {
    TestBlock& a = Push(10);
    TestBlock& empty = Push(0);
    TestBlock& c = Push(10);
    FQueue.Consume(10);
    EXPECT_EQ(FQueue.FrontRemaining(), 10u); // the empty one counts as taken
    FQueue.CompletePlayed(9);
    EXPECT_FALSE(Done(a));
    EXPECT_FALSE(Done(empty));
    FQueue.CompletePlayed(10);
    EXPECT_TRUE(Done(a));
    EXPECT_TRUE(Done(empty));
    EXPECT_FALSE(Done(c));
}

TEST_F(BlockQueueTest, HandBackAllReturnsTakenAndUntakenBlocksAndCountsTheStreamAfresh) {
    TestBlock& a = Push(40);
    TestBlock& b = Push(40);
    FQueue.Consume(40);
    FQueue.Consume(10);
    FQueue.HandBackAll();
    EXPECT_TRUE(Done(a));
    EXPECT_TRUE(Done(b));
    EXPECT_TRUE(FQueue.Empty());
    EXPECT_TRUE(FQueue.AllTaken());
    EXPECT_EQ(FQueue.Remaining(), 0u);

    TestBlock& c = Push(30);
    FQueue.Consume(30);
    EXPECT_EQ(NextEnd(), 30u);
    FQueue.CompletePlayed(30);
    EXPECT_TRUE(Done(c));
}

TEST_F(BlockQueueTest, DrainTakesAndCompletesAtOnceForADeviceThatPlaysWhatItTakes) {
    TestBlock& a = Push(8);
    TestBlock& b = Push(8);
    std::vector<BYTE> seen;
    EXPECT_EQ(FQueue.Drain(12, [&](const BYTE* p, DWORD n) { seen.insert(seen.end(), p, p + n); }),
              12u);
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_TRUE(Done(a));
    EXPECT_FALSE(Done(b));
    EXPECT_EQ(FQueue.FrontRemaining(), 4u);
}

} // namespace
