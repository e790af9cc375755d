/*
 * Checks the local and global heaps: zero fill, alignment, lock counts, handle lookup and the
 * counters that tests use to find leaks. The fault tests share one allocation counter across both
 * heaps. They set it to make the nth allocation fail, run a sequence, then compare the live blocks
 * with the number taken beforehand. The counters belong to the process, so each test compares with
 * its own starting value or restarts the count first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/heap/Heap.h"

namespace {

bool AllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// max_align_t has the strictest alignment of the scalar types, so a block that passes can hold any
// ordinary object.
bool Aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

TEST(LocalHeap, ZeroFilledAlignedBlocksAreCountedUntilFreed) {
    std::size_t before = LocalLiveBlocks();
    // Dirty the allocator first so that a zero fill cannot come from fresh pages by luck.
    for (int i = 0; i < 8; ++i) {
        HLOCAL dirty = LocalAlloc(LMEM_FIXED, 4096);
        std::memset(dirty, 0xAB, 4096);
        LocalFree(dirty);
    }
    HLOCAL block = LocalAlloc(LMEM_ZEROINIT, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(Aligned(block));
    EXPECT_TRUE(AllZero(block, 4096));
    // A request for zero bytes still yields a real block that counts as live, hence before + 2
    // below, and it has to be freed like the other.
    HLOCAL empty = LocalAlloc(LPTR, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(LocalLiveBlocks(), before + 2);
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(empty), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(LocalLiveBlocks(), before);
}

TEST(GlobalHeap, LockGivesStableAddressSizeAndHandleRoundTrip) {
    std::size_t before = GlobalLiveBlocks();
    // The size is deliberately not a round number, so a size rounded up to a page would show in
    // GlobalSize.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 4096 + 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4096u + 40u);
    void* bytes = GlobalLock(block);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(Aligned(bytes));
    std::memset(bytes, 0x5A, 4096 + 40); // the whole size is usable
    // The second lock returns the same address and raises the lock count to two. The first unlock
    // therefore reports that the block is still locked, the second that it no longer is.
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_EQ(GlobalHandle(bytes), block);
    EXPECT_EQ(GlobalUnlock(block), TRUE_);  // still locked once
    EXPECT_EQ(GlobalUnlock(block), FALSE_); // now unlocked
    EXPECT_EQ(GlobalUnlock(block), FALSE_); // not locked at all
    EXPECT_EQ(GlobalLiveBlocks(), before + 1);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), before);

    HGLOBAL zeroed = GlobalAlloc(GHND, 1000);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(AllZero(GlobalLock(zeroed), 1000));
    GlobalFree(zeroed);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalHandle(nullptr), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(HeapFaults, OnlyTheChosenAllocationFailsAcrossBothHeaps) {
    struct Case {
        // Counted from 1 over both heaps together: 2 hits the first global allocation. 0 fails
        // nothing, and 5 lies beyond the four calls of the sequence.
        std::size_t failAt;
        std::vector<bool> expectOk; // for the sequence local, global, local, global
    };
    const Case cases[] = {
        {0, {true, true, true, true}},  {1, {false, true, true, true}},
        {2, {true, false, true, true}}, {3, {true, true, false, true}},
        {4, {true, true, true, false}}, {5, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        std::size_t live = HeapLiveBlocks();
        // Also restarts the count, which is why each row sees exactly four allocations below.
        HeapFailAllocation(c.failAt);
        HLOCAL l1 = LocalAlloc(LMEM_ZEROINIT, 16);
        HGLOBAL g1 = GlobalAlloc(GMEM_MOVEABLE, 16);
        HLOCAL l2 = LocalAlloc(LMEM_FIXED, 16);
        HGLOBAL g2 = GlobalAlloc(GHND, 16);
        EXPECT_EQ(l1 != nullptr, c.expectOk[0]);
        EXPECT_EQ(g1 != nullptr, c.expectOk[1]);
        EXPECT_EQ(l2 != nullptr, c.expectOk[2]);
        EXPECT_EQ(g2 != nullptr, c.expectOk[3]);
        // The failed attempt is counted as well, otherwise the rows with a failure would show
        // three.
        EXPECT_EQ(HeapAllocationCount(), 4u);
        // One of these handles may be null; freeing null does nothing, so no row needs a special
        // case.
        LocalFree(l1);
        GlobalFree(g1);
        LocalFree(l2);
        GlobalFree(g2);
        EXPECT_EQ(HeapLiveBlocks(), live);
    }
    HeapCountAllocations();
    EXPECT_EQ(HeapAllocationCount(), 0u);
}

// A caller with clean-up on every failure path, walked the way the robustness tests walk
// the mixer: count the allocations of a good run, then fail each one in turn.
bool MakeThree(std::vector<HGLOBAL>& out) {
    for (int i = 0; i < 3; ++i) {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
        if (g == nullptr) {
            for (HGLOBAL h : out)
                GlobalFree(h);
            // Leaves the caller no handles to blocks that have just been freed.
            out.clear();
            return false;
        }
        out.push_back(g);
    }
    return true;
}

TEST(HeapFaults, WalkingEveryAllocationShowsNoLeak) {
    std::size_t live = HeapLiveBlocks();
    HeapCountAllocations();
    std::vector<HGLOBAL> blocks;
    ASSERT_TRUE(MakeThree(blocks));
    // Taken from the good run and used as the loop's limit, so each allocation fails once.
    std::size_t count = HeapAllocationCount();
    EXPECT_EQ(count, 3u);
    for (HGLOBAL g : blocks)
        GlobalFree(g);
    // With n = 2, the first block is made, the second request returns null, the first block is
    // freed and the live count is back at its start.
    for (std::size_t n = 1; n <= count; ++n) {
        HeapFailAllocation(n);
        std::vector<HGLOBAL> partial;
        EXPECT_FALSE(MakeThree(partial));
        EXPECT_EQ(HeapLiveBlocks(), live) << "failing allocation " << n;
    }
    HeapCountAllocations();
}

TEST(HeapFaults, CountersStayExactUnderConcurrentUse) {
    std::size_t live = HeapLiveBlocks();
    HeapCountAllocations();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5000; ++i) {
                HLOCAL l = LocalAlloc(LMEM_FIXED, 8);
                HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 8);
                LocalFree(l);
                GlobalFree(g);
            }
        });
    // The counters are read only after all threads have ended; 4 threads with 5000 rounds of 2
    // allocations make 40000.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(HeapAllocationCount(), 4u * 5000u * 2u);
    EXPECT_EQ(HeapLiveBlocks(), live);
}

} // namespace
