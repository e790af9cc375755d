#pragma once
// Locked global-heap blocks, as the mixer keeps its waves, samples and output blocks: allocated
// and locked in one call, reached by address from then on, unlocked and freed in one call.
#include <cstddef>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

// The address of a new locked block of size bytes (zero-filled when asked), or nil when memory
// is short. A size of 0 gives nil: the mixer never asks for an empty block.
void* MixGlobalAlloc(std::size_t size, bool zeroFill);
// Unlocks and frees a block of MixGlobalAlloc; nil is ignored.
void MixGlobalFree(const void* address);

} // namespace wavemix
