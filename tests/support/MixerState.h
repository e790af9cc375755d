#pragma once
// Structural checks of the mixer's records, for tests that drive the mixer through long or
// failing runs: each answers the list of broken rules (empty when all hold), so that a test can
// print them all with the step and seed that broke them.
#include "mixer/MixRecords.h"

#include <set>
#include <string>
#include <vector>

// The rules that hold between any two calls of the mixer:
// - with a live session, each of the NODE_POOL_SIZE nodes is in exactly one of the free list,
//   one open channel's queue or the held list, and every list ends (or, for the held list,
//   closes) within the pool's size;
// - in each queue a play starts no earlier than the one before it ends, and ends no earlier
//   than it starts; every queued or held play refers to a wave in liveWaves (when given) and
//   to that wave's samples;
// - OpenChannelCount counts the slots that are not closed;
// - the device queue ends within MAX_OUTPUT_BLOCKS blocks, holds only blocks among the first
//   BlockCount, none of them free, each written (at the device now, or played and waiting to
//   be taken back), in rising stream order, and its tail is its last block; free blocks plus
//   queued blocks make BlockCount; every block at the device is in the device queue;
// - a session holding the device has the window, the open device and all six blocks; without
//   it, there are none of them.
std::vector<std::string> MixerStateErrors(const std::set<const MixWave*>* liveWaves = nullptr);

// The rules above, for a test's assertion message: empty when they all hold.
std::string DescribeMixerState(const std::set<const MixWave*>* liveWaves = nullptr);

// Whether the mixer holds nothing: no session, no device owner, no block, an empty device
// queue, the device closed.
std::vector<std::string> MixerIdleErrors();

// Whether the stream and the device stay in step, checked after every operation of a long run.
// The stream position of the next byte the device plays is worked out from the blocks at the
// device (the first one's start plus what of it has played), or is MixPosition when the device
// holds none (all that was mixed has been heard, or skipped as never written). The rules:
// - that position is the one the device's count gives (GetPlayPosition from the device), so
//   plays are reported when their last byte has played;
// - the blocks at the device follow each other in the stream without overlapping;
// - the position never moves back, so no stretch of the stream, and no byte of a channel's
//   play, is heard twice; only a fresh origin (an idle restart, a new session) may lower it.
class StreamInStep {
public:
    // Answers the broken rules; `restarted` when the operation may have begun a fresh origin.
    std::vector<std::string> Check(bool restarted);

private:
    bool FKnown = false;
    LONG FNext = 0;
};
