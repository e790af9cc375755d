#pragma once
// The queue of written blocks, linked through the caller's own headers (lpNext), so queueing
// never allocates. Not locked: its device holds its own lock around every call.
//
// A block goes through two stages. It is taken while its bytes are handed on (consumed from the
// front in order; the block being taken may be partly consumed), and it is done, handed back
// to the caller, once its last byte has played. A device whose output plays what it takes at
// once (a clock of its own, the manual device) drains: takes and completes in one step. A
// device that hands bytes to something that plays them later (ALSA, a sound server) takes
// them, then completes the blocks as its played count passes their ends. The ends are counted
// in bytes of the stream since the queue was made or last handed everything back.
#include "platform/waveout/Driver.h"

#include <cstdint>

namespace wavemix::waveout {

class BlockQueue {
public:
    explicit BlockQueue(const Notify& notify) : FNotify(notify) {}

    // Marks the header queued (done flag cleared) and links it at the back.
    void Push(WAVEHDR* header);

    // No block is waiting to be done (taken or not).
    bool Empty() const { return FHead == nullptr; }
    // Blocks not yet done, taken ones included.
    unsigned Count() const { return FCount; }

    // The block being taken and its unconsumed bytes (nullptr / 0 when everything is taken).
    const BYTE* FrontBytes() const;
    DWORD FrontRemaining() const;
    // Bytes not yet taken in all queued blocks.
    DWORD Remaining() const { return FRemaining; }
    bool AllTaken() const { return FTake == nullptr; }

    // Takes n bytes of the front block (n <= FrontRemaining()); blocks that have nothing left
    // (blocks of length 0 included) count as taken whole. Completes nothing.
    void Consume(DWORD n);
    // Completes, oldest first, every block taken whole whose end is within the first `played`
    // bytes of the stream.
    void CompletePlayed(std::uint64_t played);
    // Completes every block taken whole.
    void CompleteTaken() { CompletePlayed(UINT64_MAX); }
    // The end, in bytes of the stream, of the oldest block taken whole and not yet done: the
    // played count the next completion waits for. False when there is no such block.
    bool NextEnd(std::uint64_t& end) const;

    // Takes up to max bytes across blocks, handing each contiguous span to sink(bytes, n)
    // before it is consumed, then completes what it took whole; answers the bytes taken.
    template <class Sink> DWORD Drain(DWORD max, Sink&& sink) {
        DWORD done = 0;
        while (done < max && FTake != nullptr) {
            DWORD n = FrontRemaining();
            if (n > max - done)
                n = max - done;
            sink(FrontBytes(), n);
            Consume(n);
            done += n;
        }
        CompleteTaken();
        return done;
    }
    // Hands sink(bytes, n) the next spans of up to max untaken bytes, in order, consuming
    // nothing; answers how many bytes it handed over.
    template <class Sink> DWORD Peek(DWORD max, Sink&& sink) const {
        DWORD seen = 0;
        DWORD offset = FOffset;
        for (WAVEHDR* h = FTake; h != nullptr && seen < max; h = h->lpNext, offset = 0) {
            DWORD n = h->dwBufferLength - offset;
            if (n > max - seen)
                n = max - seen;
            if (n > 0)
                sink(reinterpret_cast<const BYTE*>(h->lpData) + offset, n);
            seen += n;
        }
        return seen;
    }
    // Hands back every block, oldest first, marked done and reported, and starts the count of
    // the stream's bytes again.
    void HandBackAll();

    // Every block not yet done, oldest first.
    template <class F> void ForEach(F&& f) const {
        for (WAVEHDR* h = FHead; h != nullptr; h = h->lpNext)
            f(h);
    }

private:
    void SkipTaken();
    void CompleteFront();

    Notify FNotify;
    WAVEHDR* FHead = nullptr; // the oldest block not done
    WAVEHDR* FTail = nullptr;
    WAVEHDR* FTake = nullptr; // the oldest block not taken whole
    DWORD FOffset = 0;        // bytes of FTake taken
    DWORD FRemaining = 0;
    unsigned FCount = 0;
    std::uint64_t FDoneEnd = 0; // where FHead starts in the stream
};

// The header flags, read and written with the ordering the device's thread needs.
DWORD LoadFlags(const WAVEHDR* header);
// Clears WHDR_INQUEUE, sets WHDR_DONE and posts MM_WOM_DONE. The header is not touched after.
void CompleteBlock(WAVEHDR* header, const Notify& notify);

} // namespace wavemix::waveout
