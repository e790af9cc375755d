/*
 * Implements both heaps over malloc and calloc with one block layout, a GlobalBlock prefix
 * followed by the caller's bytes. NewBlock does the allocation for both; BytesOf and BlockOf
 * convert between prefix and bytes. A local handle is the address of the bytes, while a global
 * handle is the address of the prefix, so the two kinds cannot be exchanged. Atomic counters
 * shared by all threads drive the failure switch and the live counts.
 */
#include "platform/heap/Heap.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wavemix {

// Every block, local or global, starts with this prefix; the caller's bytes follow it at an
// offset that keeps them aligned for any object.
struct GlobalBlock {
    std::size_t size;
    // Used by global blocks only; it stays 0 in local ones.
    unsigned lockCount;
    // Tells which heap the block came from, so that asserts catch a free through the wrong one.
    unsigned magic;
};

namespace {

constexpr unsigned LocalMagic = 0x4c4f434bu;
constexpr unsigned GlobalMagic = 0x474c4f42u;
// Rounds the prefix up to a multiple of the strictest alignment: with alignment 16, a size of 16
// stays 16 and a size of 24 becomes 32.
constexpr std::size_t Prefix = (sizeof(GlobalBlock) + alignof(std::max_align_t) - 1) /
                               alignof(std::max_align_t) * alignof(std::max_align_t);

std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> failAt{0};
std::atomic<std::size_t> liveLocal{0};
std::atomic<std::size_t> liveGlobal{0};

// Counts the allocation and says whether the test switch wants it to fail.
bool ShouldFail() {
    // fetch_add answers the old value, so the first allocation after a restart is number 1.
    std::size_t n = allocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    std::size_t target = failAt.load(std::memory_order_relaxed);
    return target != 0 && n == target;
}

GlobalBlock* NewBlock(std::size_t size, bool zero, unsigned magic) {
    if (ShouldFail())
        return nullptr;
    // Keeps Prefix + size from wrapping round to a small number, which would allocate too little.
    if (size > static_cast<std::size_t>(-1) - Prefix)
        return nullptr;
    void* raw = zero ? std::calloc(1, Prefix + size) : std::malloc(Prefix + size);
    if (raw == nullptr)
        return nullptr;
    auto* block = static_cast<GlobalBlock*>(raw);
    block->size = size;
    block->lockCount = 0;
    block->magic = magic;
    return block;
}

void* BytesOf(GlobalBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + Prefix;
}

GlobalBlock* BlockOf(const void* bytes) {
    // Valid only for the exact address BytesOf gave; a pointer further into the block would yield
    // a false prefix.
    return reinterpret_cast<GlobalBlock*>(
        const_cast<unsigned char*>(static_cast<const unsigned char*>(bytes)) - Prefix);
}

} // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t size) {
    GlobalBlock* block = NewBlock(size, (flags & LMEM_ZEROINIT) != 0, LocalMagic);
    if (block == nullptr)
        return nullptr;
    liveLocal.fetch_add(1, std::memory_order_relaxed);
    return BytesOf(block);
}

HLOCAL LocalFree(HLOCAL bytes) {
    if (bytes != nullptr) {
        GlobalBlock* block = BlockOf(bytes);
        assert(block->magic == LocalMagic && "not a live local block");
        block->magic = 0;
        std::free(block);
        liveLocal.fetch_sub(1, std::memory_order_relaxed);
    }
    return nullptr;
}

HGLOBAL GlobalAlloc(UINT flags, std::size_t size) {
    GlobalBlock* block = NewBlock(size, (flags & GMEM_ZEROINIT) != 0, GlobalMagic);
    if (block == nullptr)
        return nullptr;
    liveGlobal.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* GlobalLock(HGLOBAL block) {
    if (block == nullptr)
        return nullptr;
    ++block->lockCount;
    return BytesOf(block);
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (block == nullptr || block->lockCount == 0)
        return FALSE_;
    --block->lockCount;
    // After two locks the first unlock answers TRUE and the second FALSE; a further one also
    // answers FALSE and leaves the count at 0.
    return block->lockCount != 0 ? TRUE_ : FALSE_;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block != nullptr) {
        assert(block->magic == GlobalMagic && "not a live global block");
        block->magic = 0;
        std::free(block);
        liveGlobal.fetch_sub(1, std::memory_order_relaxed);
    }
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL block) {
    return block == nullptr ? 0 : block->size;
}

HGLOBAL GlobalHandle(const void* address) {
    return address == nullptr ? nullptr : BlockOf(address);
}

void HeapFailAllocation(std::size_t n) {
    // Withdrawn before the count restarts, since a restarted count could reach the old target
    // again.
    failAt.store(0, std::memory_order_relaxed);
    allocationCount.store(0, std::memory_order_relaxed);
    failAt.store(n, std::memory_order_relaxed);
}

void HeapCountAllocations() {
    HeapFailAllocation(0);
}

std::size_t HeapAllocationCount() {
    return allocationCount.load(std::memory_order_relaxed);
}

std::size_t LocalLiveBlocks() {
    return liveLocal.load(std::memory_order_relaxed);
}
std::size_t GlobalLiveBlocks() {
    return liveGlobal.load(std::memory_order_relaxed);
}
std::size_t HeapLiveBlocks() {
    return LocalLiveBlocks() + GlobalLiveBlocks();
}

} // namespace wavemix
