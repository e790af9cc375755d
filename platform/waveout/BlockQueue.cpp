/*
 * Keeps written blocks in a list threaded through the callers' headers and hands each back once
 * its bytes are consumed. Push links at the back; Consume moves an offset through the front block,
 * and a block with nothing left is unlinked and passed to CompleteBlock, which changes the flags
 * and posts the message.
 */
#include "platform/waveout/BlockQueue.h"

#include <wavemix/platform/messages/Messages.h>

#include <atomic>

namespace wavemix::waveout {

DWORD LoadFlags(const WAVEHDR* header) {
    // atomic_ref wants a non-const object; the load itself writes nothing.
    auto& flags = const_cast<DWORD&>(header->dwFlags);
    return std::atomic_ref<DWORD>(flags).load(std::memory_order_acquire);
}

void CompleteBlock(WAVEHDR* header, const Notify& notify) {
    header->lpNext = nullptr;
    std::atomic_ref<DWORD> flags(header->dwFlags);
    DWORD old = flags.load(std::memory_order_relaxed);
    // Retries until the two bits change with the other flags kept. The release order pairs with
    // the acquire in LoadFlags: a thread that sees WHDR_DONE there also sees lpNext cleared.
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
    if (FTail == nullptr) {
        FHead = header;
        FOffset = 0;
    } else {
        FTail->lpNext = header;
    }
    FTail = header;
    FRemaining += header->dwBufferLength;
    ++FCount;
}

const BYTE* BlockQueue::FrontBytes() const {
    if (FHead == nullptr)
        return nullptr;
    return reinterpret_cast<const BYTE*>(FHead->lpData) + FOffset;
}

DWORD BlockQueue::FrontRemaining() const {
    return FHead == nullptr ? 0 : FHead->dwBufferLength - FOffset;
}

void BlockQueue::Consume(DWORD n) {
    if (FHead == nullptr)
        return;
    FOffset += n;
    FRemaining -= n;
    CompleteEmptyFront();
}

void BlockQueue::CompleteEmptyFront() {
    while (FHead != nullptr && FOffset >= FHead->dwBufferLength)
        CompleteFront();
}

void BlockQueue::CompleteFront() {
    WAVEHDR* done = FHead;
    // Nothing for a block played to its end; one handed back early takes its unplayed rest off the
    // total, so 100 bytes at offset 30 subtract 70.
    FRemaining -= done->dwBufferLength - FOffset;
    FHead = done->lpNext;
    if (FHead == nullptr)
        FTail = nullptr;
    FOffset = 0;
    --FCount;
    // Comes last, after lpNext was read and the list mended, because the owner may reuse or free
    // the header at once.
    CompleteBlock(done, FNotify);
}

void BlockQueue::HandBackAll() {
    while (FHead != nullptr)
        CompleteFront();
    FRemaining = 0;
}

} // namespace wavemix::waveout
