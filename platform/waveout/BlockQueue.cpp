#include "platform/waveout/BlockQueue.h"

#include "platform/messages/Messages.h"

#include <atomic>

namespace waveout {

DWORD LoadFlags(const WAVEHDR* header) {
    // atomic_ref wants a non-const object; the load itself writes nothing.
    auto& flags = const_cast<DWORD&>(header->dwFlags);
    return std::atomic_ref<DWORD>(flags).load(std::memory_order_acquire);
}

void CompleteBlock(WAVEHDR* header, const Notify& notify) {
    header->lpNext = nullptr;
    std::atomic_ref<DWORD> flags(header->dwFlags);
    DWORD old = flags.load(std::memory_order_relaxed);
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
    if (tail_ == nullptr) {
        head_ = header;
        offset_ = 0;
    } else {
        tail_->lpNext = header;
    }
    tail_ = header;
    remaining_ += header->dwBufferLength;
    ++count_;
}

const BYTE* BlockQueue::FrontBytes() const {
    if (head_ == nullptr)
        return nullptr;
    return reinterpret_cast<const BYTE*>(head_->lpData) + offset_;
}

DWORD BlockQueue::FrontRemaining() const {
    return head_ == nullptr ? 0 : head_->dwBufferLength - offset_;
}

void BlockQueue::Consume(DWORD n) {
    if (head_ == nullptr)
        return;
    offset_ += n;
    remaining_ -= n;
    CompleteEmptyFront();
}

void BlockQueue::CompleteEmptyFront() {
    while (head_ != nullptr && offset_ >= head_->dwBufferLength)
        CompleteFront();
}

void BlockQueue::CompleteFront() {
    WAVEHDR* done = head_;
    remaining_ -= done->dwBufferLength - offset_;
    head_ = done->lpNext;
    if (head_ == nullptr)
        tail_ = nullptr;
    offset_ = 0;
    --count_;
    CompleteBlock(done, notify_);
}

void BlockQueue::HandBackAll() {
    while (head_ != nullptr)
        CompleteFront();
    remaining_ = 0;
}

} // namespace waveout
