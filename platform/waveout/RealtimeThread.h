#pragma once
// Real-time priority for the thread that calls, where the process may have it (RealtimePlan.h
// says how it is asked for). Where it may not, the thread stays as it was, quietly: a sound
// that may drop out on a saturated machine still plays.
namespace waveout {

enum class Realtime {
    None,   // an ordinary thread
    Direct, // SCHED_FIFO, set by the process itself
    RtKit,  // SCHED_RR, granted by RTKit over the system bus
};

Realtime MakeThisThreadRealtime();

} // namespace waveout
