// Summing samples, mixing blocks from the channel queues, and the device queue of blocks.
#include "EngineFixture.h"

#include "mixer/Mixing.h"
#include "platform/messages/QueueState.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>

namespace {

// Checks mixing from the bottom up: the sum of samples, then whole blocks cut from the channel
// queues, then the linked queue of blocks bound for the device. The block tests put nodes straight
// into the session's channel queues, take a free block, let MixBlock fill it and compare the bytes
// with hand-worked values or with ExpectedStream. MixPosition ties these steps together: a block
// starts where it stands and a mixed block moves it on by 512. The device queue tests need no
// session and work on DeviceQueueHead and DeviceQueueTail, which both have to be null again
// afterwards.
struct SampleCase {
    std::vector<BYTE> sources;
    BYTE expected;
};

TEST(MixSamplesTest, SumsAroundSilenceAndClampsToTheByteRange) {
    // Silence is 128, and a source counts by its distance from it: 100 and 150 give 100 + 150 -
    // 128 = 122, and three times 140 gives 420 - 256 = 164. Clamping belongs after the whole sum,
    // which can leave the byte range by far: eight sources of 255 reach 1144 and eight of 0 reach
    // -896.
    const SampleCase cases[] = {
        {{200, 200}, 255},
        {{10, 20}, 0},
        {{100, 150}, 122},
        {{128, 0}, 0},
        {{128, 255}, 255},
        {{128, 77}, 77},
        {{77, 128}, 77},
        {{128, 128, 128}, 128},
        {{255, 255, 255, 255, 255, 255, 255, 255}, 255},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{140, 140, 140}, 164},
    };
    for (const SampleCase& c : cases) {
        // The columns own the bytes and the pointers only borrow them, so the columns must live
        // until MixSamples has returned.
        std::vector<std::vector<BYTE>> columns;
        std::vector<const BYTE*> pointers;
        for (BYTE v : c.sources)
            columns.push_back(std::vector<BYTE>(5, v));
        for (const auto& column : columns)
            pointers.push_back(column.data());
        BYTE dest[5] = {};
        MixSamples(dest, pointers.data(), static_cast<int>(pointers.size()), 5);
        for (BYTE b : dest)
            EXPECT_EQ(b, c.expected) << "sources " << ::testing::PrintToString(c.sources);
    }
}

TEST(MixSamplesTest, OneSourceIsCopiedUnchanged) {
    std::vector<BYTE> source(256);
    for (int i = 0; i < 256; ++i)
        source[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
    // Filled with 1 beforehand, so a byte left unwritten differs from the source everywhere but at
    // index 1.
    std::vector<BYTE> dest(256, 1);
    const BYTE* sources[] = {source.data()};
    MixSamples(dest.data(), sources, 1, 256);
    EXPECT_EQ(dest, source);
}

// A planned play: channel, wave length and pattern, start, loops.
struct PlannedPlay {
    int channel;
    int length;
    int seed;
    // A position in the session's stream, not an offset into the block.
    LONG start;
    // Repeats after the first pass, so 2 means the wave is heard three times.
    WORD loops;
};

struct BlockCase {
    const char* name;
    LONG mixPosition;
    std::vector<PlannedPlay> plays;
};

class MixBlockTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The settings must be written before Start. The assertion below confirms that they were
        // taken, since MixOne and the expected positions rely on blocks of 512 bytes.
        WriteIni("[Manual Output]\nWaveBlockLen=512\n");
        Start();
        ASSERT_EQ(Session()->BlockLength, 512);
    }

    // Queues a node directly, as placing would leave it.
    PlayNode* Place(int channel, MixWave* wave, LONG start, WORD loops) {
        PlayNode* node = TakeNode();
        node->Request = Request(channel, wave, 0, loops);
        node->Wave = wave;
        node->Length = static_cast<LONG>(wave->Header.dwBufferLength);
        node->Data = reinterpret_cast<BYTE*>(wave->Header.lpData);
        node->StartPosition = start;
        // The end is the first position after the play: start 50, length 100 and 2 loops give 50 +
        // 3 * 100 = 350. An endless play gets the marker instead of a computed end.
        node->EndPosition =
            loops == LOOPS_FOREVER ? POSITION_NEVER : start + (loops + 1) * node->Length;
        PlayNode** link = &Session()->ChannelQueue[channel];
        // Following the links rather than the nodes lets an empty channel and a filled one take
        // the same assignment. The node goes to the tail, so callers place the plays of a channel
        // in order of their start.
        while (*link != nullptr)
            link = &(*link)->Next;
        *link = node;
        return node;
    }

    std::vector<BYTE> MixOne(OutputBlock* block) {
        // At least one queued play must still be unfinished, because MixBlock returns false when
        // all are over. The bytes are copied out, so the caller may free the block afterwards.
        EXPECT_TRUE(MixBlock(block, false));
        return std::vector<BYTE>(block->Data, block->Data + 512);
    }
};

TEST_F(MixBlockTest, LoopedWaveInsideOneBlock) {
    std::vector<BYTE> samples = Ramp(100);
    Place(0, MakeWave(samples), 50, 2);
    OutputBlock* block = TakeFreeBlock();
    std::vector<BYTE> mixed = MixOne(block);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(mixed[static_cast<std::size_t>(i)], 128) << i;
    // The wave wraps inside the block: byte 149 is its last sample, byte 150 its first again, and
    // byte 349 ends the third pass.
    for (int i = 50; i < 350; ++i)
        ASSERT_EQ(mixed[static_cast<std::size_t>(i)],
                  samples[static_cast<std::size_t>((i - 50) % 100)])
            << i;
    for (int i = 350; i < 512; ++i)
        ASSERT_EQ(mixed[static_cast<std::size_t>(i)], 128) << i;
    EXPECT_EQ(Session()->MixPosition, 512);
    EXPECT_EQ(block->StartPosition, 0);
}

TEST_F(MixBlockTest, PlaysOfAChannelFollowEachOtherAndChannelsAreSummed) {
    // Some rows begin in the middle of a play. The wave of 70 from 990 is at sample 10 when the
    // block starts at 1000 and wraps at 1060; the endless wave of 333 is at sample 5000 % 333 = 5.
    // In the row of finished plays the first ended at 100, so the block at 512 opens with sample
    // 412 of the second and falls silent from 700.
    const BlockCase cases[] = {
        {"joined without a gap", 0, {{0, 300, 1, 0, 0}, {0, 150, 2, 300, 0}}},
        {"a gap of 100 bytes", 0, {{0, 300, 1, 0, 0}, {0, 150, 2, 400, 0}}},
        {"overlap of two channels", 0, {{0, 300, 3, 0, 0}, {1, 400, 4, 200, 0}}},
        {"wrap points across the block start", 1000, {{0, 70, 5, 990, 20}}},
        {"a loop that never ends", 5000, {{0, 333, 6, 0, LOOPS_FOREVER}}},
        {"finished plays passed over", 512, {{0, 100, 7, 0, 0}, {0, 600, 8, 100, 0}}},
        {"a later play waits behind a looping one",
         0,
         {{0, 64, 9, 10, 3}, {0, 90, 10, 300, 1}, {1, 128, 11, 100, 1}, {2, 40, 12, 450, 5}}},
        {"eight channels at once",
         0,
         {{0, 512, 20, 0, 0},
          {1, 500, 21, 3, 0},
          {2, 37, 22, 7, 9},
          {3, 512, 23, 0, 0},
          {4, 13, 24, 100, 30},
          {5, 200, 25, 50, 1},
          {6, 511, 26, 1, 0},
          {7, 99, 27, 400, 3}}},
        {"nothing begins before the end of the block", 0, {{3, 100, 28, 500, 0}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The channels must be emptied for each case, or the endless play of one would sound in
        // those after it.
        WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS | FLUSH_KEEP_MIXED);
        Session()->MixPosition = c.mixPosition;
        for (const PlannedPlay& p : c.plays)
            Place(p.channel, MakeWave(Ramp(p.length, p.seed)), p.start, p.loops);
        std::vector<BYTE> expected = ExpectedStream(*Session(), c.mixPosition, c.mixPosition + 512);
        OutputBlock* block = TakeFreeBlock();
        EXPECT_EQ(MixOne(block), expected);
        EXPECT_EQ(block->StartPosition, c.mixPosition);
        EXPECT_EQ(Session()->MixPosition, c.mixPosition + 512);
        // Only three blocks are in use, so without handing each one back the fourth case would get
        // none.
        MarkBlockFree(block);
    }
}

TEST_F(MixBlockTest, JoinsGapsAndClampedOverlapsHoldTheirBytes) {
    std::vector<BYTE> loud(300, 250);
    std::vector<BYTE> quiet(400, 20);
    // The plays cover 0 to 299, 200 to 499 and 0 to 399. The sum therefore changes at 200, 300,
    // 400 and 500, and the bytes checked below lie on both sides of these joins.
    Place(0, MakeWave(loud), 0, 0);
    Place(1, MakeWave(loud), 200, 0);
    Place(2, MakeWave(quiet), 0, 0);
    std::vector<BYTE> mixed = MixOne(TakeFreeBlock());
    EXPECT_EQ(mixed[0], 250 + 20 - 128);
    EXPECT_EQ(mixed[199], 250 + 20 - 128);
    EXPECT_EQ(mixed[200], 255); // 250 + 250 + 20 - 256 = 264, held at 255
    EXPECT_EQ(mixed[299], 255);
    EXPECT_EQ(mixed[300], 250 + 20 - 128);
    EXPECT_EQ(mixed[399], 250 + 20 - 128);
    EXPECT_EQ(mixed[400], 250);
    EXPECT_EQ(mixed[499], 250);
    EXPECT_EQ(mixed[500], 128);
}

TEST_F(MixBlockTest, ABlockWithNothingLeftIsFreedAndNotWritten) {
    Place(0, MakeWave(Ramp(100)), 0, 0);
    Place(1, MakeWave(Ramp(200)), 100, 1);
    // The second play ends at 100 + 2 * 200 = 500, so the position stands exactly on its end,
    // which already counts as over.
    Session()->MixPosition = 500; // both have ended
    const unsigned writes = ManualDevice::CallCounts().writes;
    OutputBlock* block = TakeFreeBlock();
    EXPECT_FALSE(MixBlock(block, true));
    EXPECT_EQ(block->Free, 1);
    EXPECT_EQ(Session()->MixPosition, 500);
    EXPECT_EQ(ManualDevice::CallCounts().writes, writes);
    EXPECT_EQ(DeviceQueueHead, nullptr);
    // A null block is accepted and mixes nothing, so the result of TakeFreeBlock can be passed on
    // even when no block is free.
    EXPECT_FALSE(MixBlock(nullptr, true));
    // The passed-over plays are still queued: only the device's progress removes them.
    EXPECT_NE(Session()->ChannelQueue[0], nullptr);
}

TEST_F(MixBlockTest, ARefusedWriteFreesTheBlockAndTheStretchIsLost) {
    Place(0, MakeWave(Ramp(4000)), 0, 0);
    ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM);
    OutputBlock* block = TakeFreeBlock();
    try {
        MixBlock(block, true);
        FAIL() << "no error";
    } catch (const EWaveMixError& e) {
        EXPECT_STREQ(e.what(), "Failed to write block to device");
    }
    EXPECT_EQ(block->Free, 1);
    EXPECT_EQ(DeviceQueueHead, nullptr);
    // The position has moved on although the write failed, so the first 512 bytes of the play are
    // not mixed again.
    EXPECT_EQ(Session()->MixPosition, 512);
}

TEST_F(MixBlockTest, TakeFreeBlockUsesOnlyTheBlocksInUse) {
    ASSERT_EQ(Session()->BlockCount, 3);
    OutputBlock* taken[3];
    for (int i = 0; i < 3; ++i) {
        taken[i] = TakeFreeBlock();
        ASSERT_EQ(taken[i], OutputBlocks[i]);
        EXPECT_EQ(taken[i]->Free, 0);
        EXPECT_EQ(taken[i]->Owner, Session());
        EXPECT_EQ(taken[i]->Header.dwBufferLength, 512u);
        EXPECT_EQ(taken[i]->Header.lpData, reinterpret_cast<char*>(taken[i]->Data));
    }
    EXPECT_EQ(TakeFreeBlock(), nullptr);
    MarkBlockFree(taken[1]);
    // With all three taken, the block just freed is the only one that can be handed out, wherever
    // it stands in the array.
    EXPECT_EQ(TakeFreeBlock(), taken[1]);
    for (OutputBlock* block : taken)
        MarkBlockFree(block);
}

// The device queue on blocks of its own, outside any session.
class DeviceQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The blocks are members of the fixture, so the global ends of the queue must not point at
        // them once the test is over.
        DeviceQueueHead = nullptr;
        DeviceQueueTail = nullptr;
    }
    OutputBlock blocks[4] = {};
};

TEST_F(DeviceQueueTest, UnlinkingTheTailLeavesItsPredecessorAsTail) {
    for (int i = 0; i < 3; ++i)
        AppendBlock(&blocks[i]);
    EXPECT_EQ(UnlinkBlock(&blocks[2]), &blocks[2]);
    // If the tail stayed on the block just removed, the next append would hang its block behind
    // one outside the queue, and it would be lost to a walk from the head.
    EXPECT_EQ(DeviceQueueTail, &blocks[1]);
    AppendBlock(&blocks[3]);
    EXPECT_EQ(blocks[1].Next, &blocks[3]);
    EXPECT_EQ(DeviceQueueTail, &blocks[3]);
    EXPECT_EQ(UnlinkBlock(&blocks[2]), nullptr); // not queued: nothing changes
    EXPECT_EQ(DeviceQueueHead, &blocks[0]);
    EXPECT_EQ(UnlinkBlock(&blocks[0]), &blocks[0]);
    EXPECT_EQ(DeviceQueueHead, &blocks[1]);
    // An unlinked block keeps no link into the queue it has left.
    EXPECT_EQ(blocks[0].Next, nullptr);
    EXPECT_EQ(UnlinkBlock(&blocks[1]), &blocks[1]);
    EXPECT_EQ(UnlinkBlock(&blocks[3]), &blocks[3]);
    EXPECT_EQ(DeviceQueueHead, nullptr);
    EXPECT_EQ(DeviceQueueTail, nullptr);
    EXPECT_EQ(UnlinkBlock(&blocks[3]), nullptr);
}

TEST_F(DeviceQueueTest, AppendingTheTailAgainBeepsAndKeepsTheQueueUnlooped) {
    AppendBlock(&blocks[0]);
    AppendBlock(&blocks[1]);
    const unsigned beeps = BeepCount();
    // Linking the tail behind itself would make a walk along the queue endless, so the second
    // append changes nothing but the beep count.
    AppendBlock(&blocks[1]);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(blocks[1].Next, nullptr);
    EXPECT_EQ(DeviceQueueHead, &blocks[0]);
    EXPECT_EQ(blocks[0].Next, &blocks[1]);
}

TEST_F(DeviceQueueTest, AnUnlinkThatWouldLinkABlockToItselfBeepsAndCutsTheLoop) {
    AppendBlock(&blocks[0]);
    AppendBlock(&blocks[1]);
    // Taking block 1 out would hand its link to block 0, which is the very block that link points
    // to. The link is cut to null instead and block 0 becomes the tail.
    blocks[1].Next = &blocks[0]; // a queue that has looped back
    const unsigned beeps = BeepCount();
    EXPECT_EQ(UnlinkBlock(&blocks[1]), &blocks[1]);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(blocks[0].Next, nullptr);
    EXPECT_EQ(DeviceQueueTail, &blocks[0]);
}

TEST_F(DeviceQueueTest, FlushFreesEveryQueuedBlock) {
    for (OutputBlock& block : blocks) {
        // Marked as in use first, so the 1 found below can only come from the flush.
        block.Free = 0;
        AppendBlock(&block);
    }
    FlushDeviceQueue();
    EXPECT_EQ(DeviceQueueHead, nullptr);
    EXPECT_EQ(DeviceQueueTail, nullptr);
    for (OutputBlock& block : blocks) {
        EXPECT_EQ(block.Free, 1);
        EXPECT_EQ(block.Next, nullptr);
    }
}

} // namespace
