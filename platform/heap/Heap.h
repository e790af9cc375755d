#pragma once
// The local and global heaps over the C++ allocator.
//
// Local blocks are fixed: the handle is the block's address. Global blocks are reached through
// a handle and GlobalLock; the address stays the same for the block's life (nothing moves), and
// GlobalHandle maps an address from GlobalLock back to its handle.
//
// A failed allocation answers nil, never throws. For tests, HeapFailAllocation makes one chosen
// allocation fail (so that every failure path of a caller can be walked), and HeapLiveBlocks
// tells how many blocks are still allocated (so that leaks show).
#include <cstddef>

#include <wavemix/platform/base/Types.h>

namespace wavemix {

using HLOCAL = void*;
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Allocates size bytes (0 is allowed and gives a valid block); zero-filled with LMEM_ZEROINIT.
// Every block is aligned for any object. Answers nil when memory is short.
HLOCAL LocalAlloc(UINT flags, std::size_t size);
// Frees a block of LocalAlloc; nil is allowed. Answers nil on success (always).
HLOCAL LocalFree(HLOCAL block);

// Allocates size bytes from the global heap (0 is allowed and gives a valid block);
// zero-filled with GMEM_ZEROINIT. Movability and
// sharing are accepted and mean nothing here. Answers nil when memory is short.
HGLOBAL GlobalAlloc(UINT flags, std::size_t size);
// Address of the block's bytes (aligned for any object), counting one more lock; nil for nil.
void* GlobalLock(HGLOBAL block);
// Counts one lock less; answers TRUE while the block stays locked.
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block, locked or not; nil is allowed. Answers nil on success (always).
HGLOBAL GlobalFree(HGLOBAL block);
// The size asked for at allocation; 0 for nil.
std::size_t GlobalSize(HGLOBAL block);
// The handle of the block whose bytes start at address (as GlobalLock gave it); nil for nil.
HGLOBAL GlobalHandle(const void* address);

// Test switch, shared by both heaps and safe from any thread. Each call restarts the count of
// allocations at 0. HeapFailAllocation(n): the n-th allocation from now (1-based) answers nil,
// the others succeed; n = 0 fails none (the same as HeapCountAllocations).
void HeapFailAllocation(std::size_t n);
void HeapCountAllocations();
// Allocations asked for (failed ones included) since the last of the two calls above.
std::size_t HeapAllocationCount();
// Blocks allocated and not yet freed, local and global together, and each heap on its own.
std::size_t HeapLiveBlocks();
std::size_t LocalLiveBlocks();
std::size_t GlobalLiveBlocks();

} // namespace wavemix
