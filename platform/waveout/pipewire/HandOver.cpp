/*
 * Carries written blocks into the graph's cycles and tells from its time reports how much of them
 * has been heard. Blocks pass from a BlockInbox into a BlockList, and FillCycle copies them out
 * and stamps each finished one with its end. Two frame counts run side by side: stream frames,
 * which include silence, and the program's own. CycleLog maps the first to the second, Snapshot
 * freezes both at one report, and PlayedAt and RealAtPlayed extend them from there, so that a
 * block's stamp can be compared with the program's frames heard.
 */
#include "platform/waveout/pipewire/HandOver.h"

#include <algorithm>
#include <cstring>

namespace wavemix::waveout {

void BlockList::Append(WAVEHDR* header) {
    // The header may still carry a link from an earlier list, and the tail must end the chain.
    header->lpNext = nullptr;
    if (tail == nullptr)
        head = header;
    else
        tail->lpNext = header;
    tail = header;
}

// This list's own front offset stays valid, since its front block changes only if it was empty.
void BlockList::Append(BlockList&& other) {
    if (other.head == nullptr)
        return;
    if (tail == nullptr)
        head = other.head;
    else
        tail->lpNext = other.head;
    tail = other.tail;
    // Emptied so that no header is reachable from two lists.
    other = BlockList();
}

WAVEHDR* BlockList::PopFront() {
    WAVEHDR* front = head;
    if (front == nullptr)
        return nullptr;
    head = front->lpNext;
    // A tail left pointing at the popped header would make the next Append link onto it and lose
    // the block.
    if (head == nullptr)
        tail = nullptr;
    front->lpNext = nullptr;
    // The offset belongs to the front block alone, so the new front starts at its first byte.
    offset = 0;
    return front;
}

void BlockInbox::Post(WAVEHDR* header) {
    WAVEHDR* top = FTop.load(std::memory_order_relaxed);
    do {
        // Set again on each try, as a failed exchange reloads the top. The release order makes the
        // link and the header's contents visible to TakeAll, and after it the header is the
        // taker's.
        header->lpNext = top;
    } while (!FTop.compare_exchange_weak(top, header, std::memory_order_release,
                                         std::memory_order_relaxed));
}

BlockList BlockInbox::TakeAll() {
    // Taken all at once, so a header is never seen twice and no pop meets another.
    WAVEHDR* newest = FTop.exchange(nullptr, std::memory_order_acquire);
    BlockList list;
    // The stack runs newest first, so its top becomes the tail once the links are turned: C, B, A
    // comes out as A, B, C. An empty inbox gives an empty list.
    list.tail = newest;
    WAVEHDR* previous = nullptr;
    while (newest != nullptr) {
        WAVEHDR* next = newest->lpNext;
        newest->lpNext = previous;
        previous = newest;
        newest = next;
    }
    list.head = previous;
    return list;
}

std::uint64_t BlockEnd(const WAVEHDR* header) {
    return static_cast<std::uint64_t>(header->reserved);
}

CycleFill FillCycle(BlockList& queue, BlockList& handed, BYTE* out, std::uint32_t frames,
                    std::uint32_t frameBytes, BYTE silence, std::uint64_t start) {
    CycleFill fill;
    const std::uint64_t want = std::uint64_t(frames) * frameBytes;
    // Whole frames only: a frame that a block leaves unfinished waits for the next block.
    std::uint64_t queued = 0;
    for (const WAVEHDR* h = queue.head; h != nullptr && queued < want; h = h->lpNext)
        queued += h->dwBufferLength - (h == queue.head ? queue.offset : 0);
    // With 4-byte frames and a single 6-byte block queued, only 4 bytes go out now; the other 2
    // stay behind the offset.
    const std::uint64_t most = std::min(want, queued - queued % frameBytes);
    std::uint64_t done = 0;
    while (!queue.Empty()) {
        WAVEHDR* front = queue.head;
        const std::uint64_t left = front->dwBufferLength - queue.offset;
        const std::uint64_t n = std::min(left, most - done);
        if (n == 0 && left > 0)
            break; // the cycle is full, or the rest is less than a frame
        if (n > 0) // a block of no length may have no data at all
            std::memcpy(out + done, front->lpData + queue.offset, n);
        done += n;
        queue.offset += static_cast<DWORD>(n);
        if (queue.offset < front->dwBufferLength)
            break;
        queue.PopFront();
        // Rounded up, so a block ending inside a frame counts as played only with that whole
        // frame. From start 100 with 4-byte frames, blocks of 6 and 10 bytes end at 102 and 104.
        front->reserved = static_cast<DWORD_PTR>(start + (done + frameBytes - 1) / frameBytes);
        handed.Append(front);
        fill.handed = true;
    }
    fill.real = static_cast<std::uint32_t>(done / frameBytes);
    std::memset(out + done, silence, want - done);
    return fill;
}

void CycleLog::Add(std::uint32_t frames, std::uint32_t real) {
    // Stored before the totals grow, so they are the positions where this cycle begins.
    FCycles[FNext] = {FHanded, FReal, frames, real};
    FNext = (FNext + 1) % kCycles;
    FCount = std::min(FCount + 1, kCycles);
    FHanded += frames;
    FReal += real;
}

std::uint64_t CycleLog::RealAt(std::uint64_t stream) const {
    if (stream >= FHanded)
        return FReal;
    const Cycle* oldest = nullptr;
    for (int i = 0; i < FCount; ++i) {
        // Newest first; adding kCycles keeps the index from going negative, as with FNext 0, where
        // the newest is at 63.
        const Cycle& cycle = FCycles[(FNext - 1 - i + kCycles) % kCycles];
        if (stream >= cycle.start)
            return cycle.realStart + std::min<std::uint64_t>(stream - cycle.start, cycle.real);
        oldest = &cycle;
    }
    if (oldest == nullptr)
        return std::min(stream, FReal);
    const std::uint64_t before = oldest->start - stream;
    return oldest->realStart > before ? oldest->realStart - before : 0;
}

std::uint64_t FramesInGraph(const GraphTime& time, std::uint32_t frameBytes, std::uint32_t rate) {
    std::uint64_t frames = (frameBytes > 0 ? time.queued / frameBytes : 0) + time.buffered;
    // The delay is counted at the graph's rate, which the stream's converter may differ from.
    if (time.delay > 0 && time.rateDenom > 0)
        frames += static_cast<std::uint64_t>(time.delay) * rate * time.rateNum / time.rateDenom;
    return frames;
}

PlaySnapshot Snapshot(const CycleLog& log, std::uint64_t handedBefore, const GraphTime& time,
                      std::uint32_t frameBytes, std::uint32_t rate, std::uint32_t cycle) {
    const std::uint64_t inGraph = FramesInGraph(time, frameBytes, rate);
    PlaySnapshot snapshot;
    snapshot.nowNs = time.nowNs;
    // Held at 0 while the graph reports more frames than were handed over, where the unsigned
    // difference would wrap.
    snapshot.played = handedBefore > inGraph ? handedBefore - inGraph : 0;
    snapshot.real = log.RealAt(snapshot.played);
    snapshot.realNext = log.RealAt(snapshot.played + cycle);
    snapshot.cycle = cycle;
    return snapshot;
}

void SnapshotCell::Store(const PlaySnapshot& snapshot) {
    const std::uint32_t sequence = FSequence.load(std::memory_order_relaxed);
    // An odd sequence marks a write in progress. The fence keeps the field stores from being seen
    // ahead of it, and the final release store makes it even again. This holds for one writer at a
    // time, as the sequence is not raised atomically.
    FSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    FNowNs.store(snapshot.nowNs, std::memory_order_relaxed);
    FPlayed.store(snapshot.played, std::memory_order_relaxed);
    FReal.store(snapshot.real, std::memory_order_relaxed);
    FRealNext.store(snapshot.realNext, std::memory_order_relaxed);
    FCycle.store(snapshot.cycle, std::memory_order_relaxed);
    FSequence.store(sequence + 2, std::memory_order_release);
}

PlaySnapshot SnapshotCell::Load() const {
    for (;;) {
        const std::uint32_t before = FSequence.load(std::memory_order_acquire);
        PlaySnapshot snapshot;
        snapshot.nowNs = FNowNs.load(std::memory_order_relaxed);
        snapshot.played = FPlayed.load(std::memory_order_relaxed);
        snapshot.real = FReal.load(std::memory_order_relaxed);
        snapshot.realNext = FRealNext.load(std::memory_order_relaxed);
        snapshot.cycle = FCycle.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Accepted only if the sequence was even and has not moved, so the fields all come from
        // one Store; the fence keeps their loads ahead of this second look.
        if ((before & 1) == 0 && FSequence.load(std::memory_order_relaxed) == before)
            return snapshot;
    }
}

namespace {

std::uint64_t FramesSince(const PlaySnapshot& snapshot, std::int64_t nowNs, std::uint32_t rate) {
    if (nowNs <= snapshot.nowNs)
        return 0;
    const std::uint64_t elapsed = static_cast<std::uint64_t>(nowNs - snapshot.nowNs);
    // At 48000 Hz, 5 ms after the report gives 240 frames, cut to the cycle's length if that is
    // shorter.
    return std::min<std::uint64_t>(elapsed * rate / 1000000000u, snapshot.cycle);
}

} // namespace

std::uint64_t PlayedAt(const PlaySnapshot& snapshot, std::int64_t nowNs, std::uint32_t rate) {
    return snapshot.played + FramesSince(snapshot, nowNs, rate);
}

std::uint64_t RealAtPlayed(const PlaySnapshot& snapshot, std::uint64_t played) {
    if (played <= snapshot.played)
        return snapshot.real;
    // Written frames come first in a cycle, so the count rises one for one and then stops at
    // realNext: from played 1000, real 900 and realNext 1000, frame 1200 gives 1000.
    return std::min(snapshot.real + (played - snapshot.played), snapshot.realNext);
}

std::int64_t NsUntil(std::uint64_t frame, std::uint64_t played, std::uint32_t rate) {
    // Also keeps the subtraction from wrapping and the division from meeting a zero rate.
    if (frame <= played || rate == 0)
        return 0;
    return static_cast<std::int64_t>((frame - played) * 1000000000u / rate);
}

std::uint32_t LatencyFrames(std::uint32_t rate) {
    // 44100 Hz gives 529 and so 512 frames; 96000 Hz gives 1152 and so 1024. The result is never
    // below 32, however low the rate.
    const std::uint32_t most = rate * 12 / 1000;
    std::uint32_t frames = 32;
    while (frames * 2 <= most)
        frames *= 2;
    return frames;
}

} // namespace wavemix::waveout
