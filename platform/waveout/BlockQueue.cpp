/*
 * Keeps the written blocks in one linked list with two positions in it: FHead, the oldest block
 * not yet done, and FTake, the block whose bytes go out next. Push appends, Consume moves FTake
 * forward, and CompletePlayed moves FHead after it, handing each block back through CompleteBlock.
 * Blocks from FHead up to FTake are taken but still waiting to be played.
 */
#include "platform/waveout/BlockQueue.h"

#include <wavemix/platform/messages/Messages.h>

#include <atomic>

namespace wavemix::waveout {

// The acquire load pairs with the release in CompleteBlock, so a thread that sees WHDR_DONE here
// also sees the header writes made before it.
DWORD LoadFlags(const WAVEHDR* header) {
    // atomic_ref wants a non-const object; the load itself writes nothing.
    auto& flags = const_cast<DWORD&>(header->dwFlags);
    return std::atomic_ref<DWORD>(flags).load(std::memory_order_acquire);
}

void CompleteBlock(WAVEHDR* header, const Notify& notify) {
    header->lpNext = nullptr;
    std::atomic_ref<DWORD> flags(header->dwFlags);
    DWORD old = flags.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so the new value is worked out again from the current flags
    // and other bits are kept.
    while (!flags.compare_exchange_weak(old, (old & ~WHDR_INQUEUE) | WHDR_DONE,
                                        std::memory_order_release, std::memory_order_relaxed)) {
    }
    // From here on the block is the caller's again: only its address travels on.
    if (notify.window != nullptr)
        PostMessageA(notify.window, MM_WOM_DONE, reinterpret_cast<WPARAM>(notify.handle),
                     reinterpret_cast<LPARAM>(header));
}

void BlockQueue::Push(WAVEHDR* header) {
    header->lpNext = nullptr;
    std::atomic_ref<DWORD> flags(header->dwFlags);
    flags.store((flags.load(std::memory_order_relaxed) & ~WHDR_DONE) | WHDR_INQUEUE,
                std::memory_order_release);
    if (FTail == nullptr)
        FHead = header;
    else
        FTail->lpNext = header;
    FTail = header;
    // Everything before this block was taken whole, so taking resumes here; otherwise FTake
    // reaches it later through lpNext.
    if (FTake == nullptr) {
        FTake = header;
        FOffset = 0;
    }
    FRemaining += header->dwBufferLength;
    ++FCount;
    // Passes over a block of length 0 at once, which FrontBytes would otherwise offer with nothing
    // in it.
    SkipTaken();
}

const BYTE* BlockQueue::FrontBytes() const {
    if (FTake == nullptr)
        return nullptr;
    return reinterpret_cast<const BYTE*>(FTake->lpData) + FOffset;
}

DWORD BlockQueue::FrontRemaining() const {
    return FTake == nullptr ? 0 : FTake->dwBufferLength - FOffset;
}

void BlockQueue::Consume(DWORD n) {
    if (FTake == nullptr)
        return;
    FOffset += n;
    FRemaining -= n;
    SkipTaken();
}

void BlockQueue::SkipTaken() {
    while (FTake != nullptr && FOffset >= FTake->dwBufferLength) {
        FTake = FTake->lpNext;
        FOffset = 0;
    }
}

bool BlockQueue::NextEnd(std::uint64_t& end) const {
    if (FHead == nullptr || FHead == FTake)
        return false;
    end = FDoneEnd + FHead->dwBufferLength;
    return true;
}

// With taken blocks of 100 and 50 bytes and FDoneEnd at 0, the ends are 100 and 150, so a played
// count of 120 completes only the first.
void BlockQueue::CompletePlayed(std::uint64_t played) {
    std::uint64_t end = 0;
    while (NextEnd(end) && end <= played)
        CompleteFront();
}

void BlockQueue::CompleteFront() {
    WAVEHDR* done = FHead;
    FDoneEnd += done->dwBufferLength;
    if (done == FTake) {
        // Handed back before it was taken whole.
        FRemaining -= done->dwBufferLength - FOffset;
        FTake = done->lpNext;
        FOffset = 0;
    }
    // The link is read and the queue updated before CompleteBlock, which clears lpNext and gives
    // the header up.
    FHead = done->lpNext;
    if (FHead == nullptr)
        FTail = nullptr;
    --FCount;
    CompleteBlock(done, FNotify);
}

void BlockQueue::HandBackAll() {
    while (FHead != nullptr)
        CompleteFront();
    FTake = nullptr;
    FOffset = 0;
    FRemaining = 0;
    FDoneEnd = 0;
}

} // namespace wavemix::waveout
