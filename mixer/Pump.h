#pragma once
// The output pump of the session holding the device: played blocks taken back, finished plays
// reported, free blocks refilled; and the two remix strategies that bring blocks already written
// in line with changed queues.
#include "mixer/MixRecords.h"

namespace wavemix {

// Removes from the front of every queue the plays the device has played to their end (always
// asking the device), posting MM_WOM_DONE (channel, wave) to each one's NotifyWindow. Notices go
// out in channel order, then queue order.
void NotifyFinishedPlays();
// Works on DeviceOwner (nothing when nil): takes back every done block of the device queue,
// reports finished plays and mixes and writes every free block it can fill.
void PumpBlocks();
// Window procedure of the "WavMix32" class: MM_WOM_DONE runs the pump; anything else goes to
// the default procedure.
LRESULT CallbackWindowProc(HWND window, UINT message, WPARAM first, LPARAM second);

// Takes the blocks back from the device (the position playing carries on), mixes them again
// from the position that was playing and writes them, paused until all are written so that
// they start together. position and node are not used. When the device refuses a block, that
// block's stretch is skipped, the blocks behind it are freed to be mixed again, the device is
// restarted and "Failed to write block to device" raised.
void RemixBlocks(LONG position, PlayNode* node);
// Moves node (when given) to start at MixPosition, after the output already mixed, then runs
// the pump. position is not used.
void DelayNewPlay(LONG position, PlayNode* node);
// With no block at the device and nothing queued, moves the position origin to now: the play
// position and MixPosition both become 0.
void ResetIfIdle();

} // namespace wavemix
