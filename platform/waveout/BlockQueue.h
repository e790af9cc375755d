#pragma once
// The queue of written blocks, linked through the caller's own headers (lpNext), so queueing
// never allocates. Not locked: its device holds its own lock around every call. Blocks are
// consumed from the front in order; the one at the front may be partly consumed.
#include "platform/waveout/Driver.h"

namespace wavemix::waveout {

class BlockQueue {
public:
    explicit BlockQueue(const Notify& notify) : FNotify(notify) {}

    // Marks the header queued (done flag cleared) and links it at the back.
    void Push(WAVEHDR* header);

    bool Empty() const { return FHead == nullptr; }
    WAVEHDR* Front() const { return FHead; }
    DWORD FrontOffset() const { return FOffset; }
    // The unconsumed bytes of the front block (nullptr / 0 when empty).
    const BYTE* FrontBytes() const;
    DWORD FrontRemaining() const;
    // Bytes not yet consumed in all queued blocks.
    DWORD Remaining() const { return FRemaining; }
    unsigned Count() const { return FCount; }

    // Consumes n bytes of the front block (n <= FrontRemaining()), then completes every block
    // at the front that has nothing left (blocks of length 0 included).
    void Consume(DWORD n);
    // Consumes up to max bytes across blocks, handing each contiguous span to sink(bytes, n)
    // before it is consumed; answers the bytes consumed.
    template <class Sink> DWORD Drain(DWORD max, Sink&& sink) {
        DWORD done = 0;
        CompleteEmptyFront();
        while (done < max && FHead != nullptr) {
            DWORD n = FrontRemaining();
            if (n > max - done)
                n = max - done;
            sink(FrontBytes(), n);
            Consume(n);
            done += n;
        }
        return done;
    }
    // Hands sink(bytes, n) the next spans of up to max unconsumed bytes, in order, consuming
    // nothing; answers how many bytes it handed over.
    template <class Sink> DWORD Peek(DWORD max, Sink&& sink) const {
        DWORD seen = 0;
        DWORD offset = FOffset;
        for (WAVEHDR* h = FHead; h != nullptr && seen < max; h = h->lpNext, offset = 0) {
            DWORD n = h->dwBufferLength - offset;
            if (n > max - seen)
                n = max - seen;
            if (n > 0)
                sink(reinterpret_cast<const BYTE*>(h->lpData) + offset, n);
            seen += n;
        }
        return seen;
    }
    // Hands back every block, oldest first, marked done and reported.
    void HandBackAll();

    template <class F> void ForEach(F&& f) const {
        for (WAVEHDR* h = FHead; h != nullptr; h = h->lpNext)
            f(h);
    }

private:
    void CompleteEmptyFront();
    void CompleteFront();

    Notify FNotify;
    WAVEHDR* FHead = nullptr;
    WAVEHDR* FTail = nullptr;
    DWORD FOffset = 0;
    DWORD FRemaining = 0;
    unsigned FCount = 0;
};

// The header flags, read and written with the ordering the device's thread needs.
DWORD LoadFlags(const WAVEHDR* header);
// Clears WHDR_INQUEUE, sets WHDR_DONE and posts MM_WOM_DONE. The header is not touched after.
void CompleteBlock(WAVEHDR* header, const Notify& notify);

} // namespace wavemix::waveout
