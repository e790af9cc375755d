#pragma once
// What the PipeWire stream hands the graph each cycle, and what follows from it, apart from
// PipeWire so that it is decided without a server. Three threads share a device's blocks: the
// program's writes post them to the real-time callback, the callback copies them into the
// graph's buffers and posts each one it has handed over whole to the loop thread, and the loop
// thread marks it done once the graph has played past its end. Every post is a lock-free push,
// linked through the headers themselves (lpNext), so nothing allocates or blocks on the way. A
// handed-over block keeps, in its `reserved` field, where its last byte ends among the
// program's frames handed over (silence not counted).
#include "platform/waveout/Driver.h"

#include <atomic>
#include <cstdint>

namespace wavemix::waveout {

// Blocks in order, linked through lpNext. Owned by one thread at a time.
struct BlockList {
    WAVEHDR* head = nullptr;
    WAVEHDR* tail = nullptr;
    DWORD offset = 0; // bytes of the front block already handed over

    bool Empty() const { return head == nullptr; }
    void Append(WAVEHDR* header);
    void Append(BlockList&& other); // other's front offset is dropped: a reset or loss only
    WAVEHDR* PopFront();
};

// Where one thread posts blocks for another: any number of posters, one taker.
class BlockInbox {
public:
    void Post(WAVEHDR* header);
    // Everything posted so far, oldest first.
    BlockList TakeAll();

private:
    std::atomic<WAVEHDR*> FTop{nullptr};
};

// The program's frame a handed-over block ends at, kept in the header.
std::uint64_t BlockEnd(const WAVEHDR* header);

struct CycleFill {
    std::uint32_t real = 0; // frames of written blocks, the first ones of the cycle
    bool handed = false;    // a block was handed over whole
};

// Fills one cycle of `frames` frames: the queue's next whole frames first, then silence, since
// the graph plays what it asked for and drops a shorter buffer's last quantum. A frame that a
// block leaves unfinished is completed by the next block, and waits for it. Every block handed
// over whole gets its end (the frame that holds its last byte, counted from `start`, the
// program's frames handed before this cycle) and moves to `handed`; blocks of no length are
// handed in their place.
CycleFill FillCycle(BlockList& queue, BlockList& handed, BYTE* out, std::uint32_t frames,
                    std::uint32_t frameBytes, BYTE silence, std::uint64_t start);

// The last cycles handed to the graph, each its written frames first and then silence, so that
// a position in the stream (silence included) is told in the program's frames.
class CycleLog {
public:
    void Add(std::uint32_t frames, std::uint32_t real);
    std::uint64_t Handed() const { return FHanded; }
    std::uint64_t Real() const { return FReal; }
    // The program's frames among the first `stream` frames handed over. Beyond the cycles kept
    // (more than the graph ever holds) every frame counts as the program's.
    std::uint64_t RealAt(std::uint64_t stream) const;

private:
    static constexpr int kCycles = 64;
    struct Cycle {
        std::uint64_t start = 0;     // in stream frames
        std::uint64_t realStart = 0; // the program's frames before it
        std::uint32_t frames = 0;
        std::uint32_t real = 0;
    };
    Cycle FCycles[kCycles];
    int FCount = 0; // cycles kept, the newest at FNext - 1
    int FNext = 0;
    std::uint64_t FHanded = 0;
    std::uint64_t FReal = 0;
};

// A time report of the stream (pw_time), in plain numbers.
struct GraphTime {
    std::int64_t nowNs = 0;
    std::uint32_t rateNum = 1; // of `delay`
    std::uint32_t rateDenom = 1;
    std::int64_t delay = 0;     // until the next frame handed is heard, in rateNum/rateDenom s
    std::uint64_t queued = 0;   // bytes in buffers queued and not yet taken by the graph
    std::uint64_t buffered = 0; // frames in the stream's converter
};

// The stream frames handed over and not yet heard, at the report.
std::uint64_t FramesInGraph(const GraphTime& time, std::uint32_t frameBytes, std::uint32_t rate);

// Where play stood at one cycle's time report, as the callback saw it.
struct PlaySnapshot {
    std::int64_t nowNs = 0;
    std::uint64_t played = 0;   // stream frames heard
    std::uint64_t real = 0;     // of them, the program's
    std::uint64_t realNext = 0; // the program's frames heard once one more cycle has played
    std::uint32_t cycle = 0;    // frames of the cycle
};

PlaySnapshot Snapshot(const CycleLog& log, std::uint64_t handedBefore, const GraphTime& time,
                      std::uint32_t frameBytes, std::uint32_t rate, std::uint32_t cycle);

// The latest snapshot, written by the callback and read by any thread, neither waiting: a
// reader that met a write tries again.
class SnapshotCell {
public:
    void Store(const PlaySnapshot& snapshot);
    PlaySnapshot Load() const;

private:
    std::atomic<std::uint32_t> FSequence{0};
    std::atomic<std::int64_t> FNowNs{0};
    std::atomic<std::uint64_t> FPlayed{0};
    std::atomic<std::uint64_t> FReal{0};
    std::atomic<std::uint64_t> FRealNext{0};
    std::atomic<std::uint32_t> FCycle{0};
};

// Play moves on between reports at the stream's rate, for one cycle at most: after that the
// next report is due, and a stream that stopped reports no more.
std::uint64_t PlayedAt(const PlaySnapshot& snapshot, std::int64_t nowNs, std::uint32_t rate);
// The program's frames among the first `played` stream frames, by the report: those it
// counted, and of the cycle after it what was the program's.
std::uint64_t RealAtPlayed(const PlaySnapshot& snapshot, std::uint64_t played);

// Whether a handed-over block has been heard whole, by the program's frames heard.
inline bool BlockPlayed(const WAVEHDR* header, std::uint64_t played) {
    return BlockEnd(header) <= played;
}
// How long until a frame will have been heard, from `played` on, in ns (0: it has).
std::int64_t NsUntil(std::uint64_t frame, std::uint64_t played, std::uint32_t rate);

// The stream's latency request: the largest power of two of frames at `rate` that is at most
// about 12 ms, as the graph rounds a request down to a power of two anyway (20 ms would give
// 512 frames at 44.1 kHz, and only by chance).
std::uint32_t LatencyFrames(std::uint32_t rate);

} // namespace wavemix::waveout
