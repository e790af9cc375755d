#pragma once
// Mixing the channel queues of the CurrentSession into output blocks, and the queue of blocks
// written to the device. Nothing here allocates: blocks come from OutputBlocks, the working
// lists are fixed arrays.
#include "mixer/MixRecords.h"

namespace wavemix {

// Silence of 8-bit unsigned PCM.
inline constexpr BYTE SILENCE = 128;

// dest := the clamped sum of the sources around silence; one source is copied unchanged.
// sourceCount is 1 to MIX_CHANNELS (0 fills with silence); dest overlaps no source.
void MixSamples(BYTE* dest, const BYTE* const* sources, int sourceCount, WORD byteCount);

// The first free block among the first BlockCount, now taken (set up for BlockLength bytes and
// owned by DeviceOwner), or nil when all are in use.
OutputBlock* TakeFreeBlock();
void MarkBlockFree(OutputBlock* block);

// The device queue. Appending the block that already is the tail, or unlinking that would
// leave a block linked to itself, beeps (MessageBeep(1)) and leaves the queue unlooped.
void AppendBlock(OutputBlock* block);
// The block, now out of the queue; nil (and nothing changed) when it was not queued.
OutputBlock* UnlinkBlock(OutputBlock* block);
// Every queued block becomes free and the queue empty. The device is not told.
void FlushDeviceQueue();
// The stream from `from` to MixPosition was mixed but never reached the device, which plays on
// from the last block it got: the play position skips that stretch once the device has played
// the block before it (at once when none is queued), so that it and the stream stay in step.
void SkipUnwrittenStretch(LONG from);

// Mixes the BlockLength bytes from MixPosition into block and advances MixPosition; with write,
// appends it to the device queue and writes it ("Failed to write block to device" when the
// device refuses; the block is free again and its stretch is skipped, not heard). False, with
// nothing changed but the block freed (with write), when block is nil or no channel has anything
// left to play.
bool MixBlock(OutputBlock* block, bool write);

} // namespace wavemix
