/*
 * Allocates global-heap blocks that stay locked until their release, which recovers the handle
 * from the address alone.
 */
#include "mixer/MixMemory.h"

#include "platform/heap/Heap.h"

namespace wavemix {

void* MixGlobalAlloc(std::size_t size, bool zeroFill) {
    if (size == 0)
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | (zeroFill ? GMEM_ZEROINIT : 0), size);
    if (block == nullptr)
        return nullptr;
    void* address = GlobalLock(block);
    // The caller gets only nil here, so nobody could free the block later.
    if (address == nullptr)
        GlobalFree(block);
    return address;
}

void MixGlobalFree(const void* address) {
    if (address == nullptr)
        return;
    HGLOBAL block = GlobalHandle(address);
    GlobalUnlock(block);
    GlobalFree(block);
}

} // namespace wavemix
