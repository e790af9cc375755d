#pragma once
// Real-time priority for the thread that calls, where the process may have it (RealtimePlan.h
// says how it is asked for). Where it may not, the thread stays as it was, quietly: a sound
// that may drop out on a saturated machine still plays.
#include <string>
#include <sys/types.h>
#include <vector>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

enum class Realtime {
    None,   // an ordinary thread
    Direct, // SCHED_FIFO, set by the process itself
    RtKit,  // SCHED_RR, granted by RTKit over the system bus
};

Realtime MakeThreadRealtime(pid_t thread); // a thread of this process
Realtime MakeThisThreadRealtime();

// The threads of this process now.
std::vector<pid_t> ThreadsOfThisProcess();
// Whether a thread of this process is an ordinary one (neither real-time nor gone), and its
// name.
bool IsOrdinaryThread(pid_t thread);
std::string ThreadName(pid_t thread);

} // namespace wavemix::waveout
