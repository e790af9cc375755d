// What the PipeWire stream hands the graph and what follows from it, without a server: cycles
// filled from the queue and padded with silence, the position in the program's frames behind
// the graph's report, and when each block counts as heard.
#include "platform/waveout/pipewire/HandOver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace waveout;

struct Blocks {
    std::vector<std::vector<BYTE>> data;
    std::vector<std::unique_ptr<WAVEHDR>> headers;

    WAVEHDR* Add(std::size_t length, BYTE first) {
        data.emplace_back(length);
        for (std::size_t i = 0; i < length; ++i)
            data.back()[i] = static_cast<BYTE>(first + i);
        headers.push_back(std::make_unique<WAVEHDR>());
        headers.back()->lpData = reinterpret_cast<char*>(data.back().data());
        headers.back()->dwBufferLength = static_cast<DWORD>(length);
        return headers.back().get();
    }
};

std::vector<WAVEHDR*> Listed(BlockList list) {
    std::vector<WAVEHDR*> out;
    while (WAVEHDR* h = list.PopFront())
        out.push_back(h);
    return out;
}

TEST(HandOverTest, AnInboxHandsOverInTheOrderPosted) {
    Blocks blocks;
    BlockInbox inbox;
    std::vector<WAVEHDR*> posted;
    for (int i = 0; i < 5; ++i) {
        posted.push_back(blocks.Add(1, 0));
        inbox.Post(posted.back());
    }
    EXPECT_EQ(Listed(inbox.TakeAll()), posted);
    EXPECT_TRUE(inbox.TakeAll().Empty());
}

// A cycle takes the queue's bytes in order across blocks and pads the rest with silence; each
// block handed over whole ends where its last frame went out.
TEST(HandOverTest, CyclesCopyAcrossBlocksAndPadWithSilence) {
    Blocks blocks;
    BlockList queue;
    WAVEHDR* a = blocks.Add(6, 10);
    WAVEHDR* empty = blocks.Add(0, 0);
    WAVEHDR* b = blocks.Add(7, 50);
    for (WAVEHDR* h : {a, empty, b})
        queue.Append(h);
    BlockList handed;
    std::vector<BYTE> out(8, 0xee);

    CycleFill first = FillCycle(queue, handed, out.data(), 8, 1, 0x80, 100);
    EXPECT_EQ(first.real, 8u);
    EXPECT_TRUE(first.handed);
    EXPECT_EQ(out, (std::vector<BYTE>{10, 11, 12, 13, 14, 15, 50, 51}));
    EXPECT_EQ(BlockEnd(a), 106u);
    EXPECT_EQ(BlockEnd(empty), 106u) << "a block of no length ends where it stands";
    EXPECT_EQ(Listed(std::move(handed)), (std::vector<WAVEHDR*>{a, empty}));

    handed = BlockList();
    CycleFill second = FillCycle(queue, handed, out.data(), 8, 1, 0x80, 108);
    EXPECT_EQ(second.real, 5u);
    EXPECT_EQ(out, (std::vector<BYTE>{52, 53, 54, 55, 56, 0x80, 0x80, 0x80}))
        << "the rest of the quantum is silence, so that the last bytes are heard";
    EXPECT_EQ(BlockEnd(b), 113u);
    EXPECT_TRUE(queue.Empty());

    handed = BlockList();
    CycleFill dry = FillCycle(queue, handed, out.data(), 8, 1, 0x80, 116);
    EXPECT_EQ(dry.real, 0u);
    EXPECT_FALSE(dry.handed);
    EXPECT_EQ(out, std::vector<BYTE>(8, 0x80));
}

TEST(HandOverTest, AFrameABlockLeavesUnfinishedWaitsForTheNextBlock) {
    Blocks blocks;
    BlockList queue;
    WAVEHDR* odd = blocks.Add(6, 1); // one and a half 4-byte frames
    queue.Append(odd);
    BlockList handed;
    std::vector<BYTE> out(12, 0xee);
    CycleFill fill = FillCycle(queue, handed, out.data(), 3, 4, 0, 0);
    EXPECT_EQ(fill.real, 1u);
    EXPECT_FALSE(fill.handed);
    EXPECT_EQ(out, (std::vector<BYTE>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

    WAVEHDR* rest = blocks.Add(6, 20);
    queue.Append(rest);
    fill = FillCycle(queue, handed, out.data(), 3, 4, 0, 1);
    EXPECT_EQ(fill.real, 2u);
    EXPECT_EQ(out, (std::vector<BYTE>{5, 6, 20, 21, 22, 23, 24, 25, 0, 0, 0, 0}));
    EXPECT_EQ(Listed(std::move(handed)), (std::vector<WAVEHDR*>{odd, rest}));
    EXPECT_EQ(BlockEnd(odd), 2u) << "ends with the frame its last byte is in";
    EXPECT_EQ(BlockEnd(rest), 3u);
}

TEST(HandOverTest, ACycleFullBeforeABlockEndsKeepsItQueued) {
    Blocks blocks;
    BlockList queue;
    WAVEHDR* big = blocks.Add(10, 0);
    queue.Append(big);
    BlockList handed;
    std::vector<BYTE> out(4);
    EXPECT_FALSE(FillCycle(queue, handed, out.data(), 4, 1, 0x80, 0).handed);
    EXPECT_EQ(queue.head, big);
    EXPECT_EQ(queue.offset, 4u);
    EXPECT_EQ(out, (std::vector<BYTE>{0, 1, 2, 3}));
}

// Cycles of the program's frames followed by silence: a stream position told in the
// program's frames.
TEST(HandOverTest, TheLogTellsTheProgramsFramesAmongTheStreams) {
    CycleLog log;
    log.Add(8, 8); // [0, 8): all the program's
    log.Add(8, 3); // [8, 11) the program's, [11, 16) silence
    log.Add(8, 0); // silence
    log.Add(8, 5); // [24, 29) the program's
    const struct {
        std::uint64_t stream, real;
    } cases[] = {{0, 0},   {5, 5},   {8, 8},   {10, 10}, {11, 11},  {15, 11},
                 {24, 11}, {26, 13}, {29, 16}, {32, 16}, {1000, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(log.RealAt(c.stream), c.real) << "at stream frame " << c.stream;
    EXPECT_EQ(log.Handed(), 32u);
    EXPECT_EQ(log.Real(), 16u);
}

TEST(HandOverTest, TheLogKeepsEnoughCyclesAndCountsOlderFramesAsTheProgramsOwn) {
    CycleLog log;
    for (int i = 0; i < 200; ++i)
        log.Add(10, i % 2 == 0 ? 10 : 4);
    EXPECT_EQ(log.Real(), 1400u);
    // The newest cycles are exact: the one before the last was all the program's, the last
    // one 4 frames of it.
    EXPECT_EQ(log.RealAt(1985), 1391u);
    EXPECT_EQ(log.RealAt(1993), 1399u);
    EXPECT_EQ(log.RealAt(1995), 1400u);
    // Older than kept: monotone and never above the program's frames.
    EXPECT_LE(log.RealAt(10), log.RealAt(500));
    EXPECT_LE(log.RealAt(500), log.RealAt(1985));
}

// The graph's report: what is still queued (bytes), in the converter (frames) and on the way
// to the device (at the graph's rate) is not yet heard.
TEST(HandOverTest, WhatIsInTheGraphIsQueuedBufferedAndDelayedAtTheGraphsRate) {
    GraphTime time;
    time.rateNum = 1;
    time.rateDenom = 48000;
    time.delay = 1024; // frames at 48 kHz
    time.queued = 400; // bytes: 100 frames of 16-bit stereo
    time.buffered = 7;
    EXPECT_EQ(FramesInGraph(time, 4, 48000), 1024u + 100 + 7);
    EXPECT_EQ(FramesInGraph(time, 4, 11025), 235u + 100 + 7);
    time.delay = -5; // not known yet
    EXPECT_EQ(FramesInGraph(time, 4, 11025), 107u);
}

TEST(HandOverTest, PlayMovesOnBetweenReportsForOneCycleAtMost) {
    CycleLog log;
    log.Add(512, 512);
    log.Add(512, 100); // the play ends 100 frames into this cycle
    log.Add(512, 0);
    GraphTime time;
    time.nowNs = 1000000000;
    time.rateNum = 1;
    time.rateDenom = 44100;
    time.delay = 1024 - 300; // with 300 frames queued below
    time.queued = 300;
    const PlaySnapshot snapshot = Snapshot(log, log.Handed(), time, 1, 44100, 512);
    EXPECT_EQ(snapshot.played, 1536u - 1024);
    EXPECT_EQ(snapshot.real, 512u);
    EXPECT_EQ(snapshot.realNext, 612u);

    const std::int64_t ms = 1000000;
    EXPECT_EQ(PlayedAt(snapshot, time.nowNs - ms, 44100), 512u) << "a clock behind the report";
    EXPECT_EQ(PlayedAt(snapshot, time.nowNs + 2 * ms, 44100), 512u + 88);
    EXPECT_EQ(RealAtPlayed(snapshot, 512 + 88), 600u);
    EXPECT_EQ(RealAtPlayed(snapshot, 512 + 220), 612u)
        << "silence that follows is not the program's";
    EXPECT_EQ(RealAtPlayed(snapshot, 100), 512u) << "before the report: as it was then";
    EXPECT_EQ(PlayedAt(snapshot, time.nowNs + 1000 * ms, 44100), 1024u)
        << "a stream that stopped reporting did not play on";
}

// A block is heard once play passes its end, and the wait until then is its frames' time.
TEST(HandOverTest, ABlockIsHeardOncePlayPassesItsEnd) {
    WAVEHDR header{};
    header.reserved = 4410;
    EXPECT_FALSE(BlockPlayed(&header, 4409));
    EXPECT_TRUE(BlockPlayed(&header, 4410));
    EXPECT_EQ(NsUntil(4410, 0, 44100), 100000000);
    EXPECT_EQ(NsUntil(4410, 4410, 44100), 0);
    EXPECT_EQ(NsUntil(4410, 9000, 44100), 0);
}

TEST(HandOverTest, LatencyIsAPowerOfTwoOfAbout12Ms) {
    const struct {
        std::uint32_t rate, frames;
    } cases[] = {{8000, 64}, {11025, 128}, {22050, 256}, {44100, 512}, {48000, 512}, {96000, 1024}};
    for (const auto& c : cases)
        EXPECT_EQ(LatencyFrames(c.rate), c.frames) << c.rate;
}

TEST(HandOverTest, ASnapshotIsReadAsItWasStored) {
    SnapshotCell cell;
    PlaySnapshot snapshot{123, 456, 400, 450, 512};
    cell.Store(snapshot);
    const PlaySnapshot read = cell.Load();
    EXPECT_EQ(read.nowNs, 123);
    EXPECT_EQ(read.played, 456u);
    EXPECT_EQ(read.real, 400u);
    EXPECT_EQ(read.realNext, 450u);
    EXPECT_EQ(read.cycle, 512u);
}

} // namespace
