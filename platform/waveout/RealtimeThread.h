#pragma once
// Real-time priority for a device's threads, where the host wants it and the process may have
// it (RealtimePlan.h says how it is asked for, WAVEMIX_REALTIME how the host chooses). Where
// it may not, a raised nice level, or else the thread stays as it was, quietly: a sound that
// may drop out on a saturated machine still plays.
#include <string>
#include <sys/types.h>
#include <vector>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

enum class Realtime {
    None,   // an ordinary thread
    Direct, // SCHED_FIFO, set by the process itself
    RtKit,  // SCHED_RR, granted by RTKit over the system bus
    Nice,   // an ordinary thread with a raised nice level, set by the process or by RTKit
};

Realtime MakeThreadRealtime(pid_t thread); // a thread of this process
Realtime MakeThisThreadRealtime();
// The threads a sound server's ALSA plugin started since `before` (the threads of this
// process then), as far as they are to run as the writer does (RaisesPluginThread).
void PluginThreadsRealtime(const std::vector<pid_t>& before);

// The threads of this process now.
std::vector<pid_t> ThreadsOfThisProcess();
// Whether a thread of this process is an ordinary one (neither real-time nor gone), and its
// name.
bool IsOrdinaryThread(pid_t thread);
std::string ThreadName(pid_t thread);

} // namespace wavemix::waveout
