#pragma once
// Claiming and releasing the output device for the CurrentSession: its hidden callback window,
// the open device and the six prepared output blocks.
#include "mixer/MixRecords.h"

namespace wavemix {

// Creates the callback window, opens the device and makes the blocks; nothing when the device
// is already open. On failure everything taken so far is given back before the error passes.
void OpenDevice();
// Stops the device (MixPosition becomes the position that was playing), empties the device
// queue, frees the blocks, closes the device and destroys the window with its messages.
void CloseDevice();
// All MAX_OUTPUT_BLOCKS blocks, allocated and prepared, free and marked done.
void AllocOutputBlocks();
// Unprepares and frees every block that exists.
void FreeOutputBlocks();

} // namespace wavemix
