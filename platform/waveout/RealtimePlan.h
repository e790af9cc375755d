#pragma once
// How a device's writer thread, and the thread a sound server's plugin starts for it, ask for
// priority, decided from what the host wants and what the process may do; RealtimeThread.cpp
// carries it out. The host chooses with WAVEMIX_REALTIME: unset, the writer's default priority;
// 0, none at all (the threads stay as they are and no limit is touched); 1 to 99, that
// priority at most. Real-time (SCHED_FIFO) directly where RLIMIT_RTPRIO allows it or the
// process may set any priority; else through RTKit, as desktop sound clients do, within the
// priority and the real-time CPU time RTKit grants; where neither grants it, a raised nice
// level, directly within RLIMIT_NICE or else from RTKit. Before real-time, RLIMIT_RTTIME is
// capped, so that a real-time thread that never sleeps is stopped by the kernel instead of
// locking up the machine (RTKit refuses a process without that cap); its soft limit below the
// hard one, so that the kernel sends SIGXCPU, which a host may catch to lower its threads,
// before it kills the process at the hard one.
#include <cstdint>
#include <optional>
#include <string_view>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

// The priority the writer asks for unless the host says otherwise: above every ordinary
// thread, below a sound server's own (PipeWire's and PulseAudio's threads ask RTKit for up to
// 20).
inline constexpr int kWriterPriority = 10;
inline constexpr int kHighestPriority = 99; // SCHED_FIFO's
// The nice level asked for where real-time is refused: above ordinary threads, below a sound
// server's (PulseAudio's is -11).
inline constexpr int kWriterNice = -10;
// The real-time CPU time a thread may use without sleeping, at most: RTKit's own default.
inline constexpr std::uint64_t kRtTimeMicros = 200000;

// Stands for "no limit" (RLIM_INFINITY) in the figures below.
inline constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);

struct RealtimeLimits {
    std::uint64_t rtprio = 0;             // RLIMIT_RTPRIO, soft
    std::uint64_t rttime = kUnlimited;    // RLIMIT_RTTIME, soft
    std::uint64_t rttimeMax = kUnlimited; // RLIMIT_RTTIME, hard
    bool privileged = false;              // may set any priority (root; CAP_SYS_NICE)
    std::uint64_t nice = 0;               // RLIMIT_NICE, soft: the lowest level is 20 - it
    int niceLevel = 0;                    // the thread's nice level now
};

// What RTKit offers (its MaxRealtimePriority, RTTimeUSecMax and MinNiceLevel properties).
struct RtKitOffer {
    std::int64_t maxPriority = 0;
    std::int64_t maxRtTimeMicros = 0;
    std::int64_t minNiceLevel = 0;
};

// The priority a WAVEMIX_REALTIME value asks for (nil: unset): nothing when it turns priority
// off, which 0 does and so does any value that is not a priority.
std::optional<int> WantedPriority(const char* setting);

// The priority to set directly, or nothing when the limits allow none.
std::optional<int> DirectPriority(const RealtimeLimits& limits, int wanted);
// The priority to ask RTKit for, or nothing when it grants none.
std::optional<int> RtKitPriority(const RtKitOffer& offer, int wanted);

struct RtTimeLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
    bool operator==(const RtTimeLimit&) const = default;
};
// The RLIMIT_RTTIME to set before asking: the hard limit never above what is set now, nor
// above `most` (kRtTimeMicros, or RTKit's maximum when lower); the soft one at most half of it,
// never raised. Nothing: it may stay as it is.
std::optional<RtTimeLimit> RtTimeCap(const RealtimeLimits& limits, std::uint64_t most);

// The nice level to set directly, or to ask RTKit for, where real-time is not had; nothing
// when it would not raise the thread.
std::optional<int> DirectNice(const RealtimeLimits& limits);
std::optional<int> RtKitNice(const RtKitOffer& offer, const RealtimeLimits& limits);

// Whether a thread a sound server's ALSA plugin started while the device opened gets the
// writer's priority too, by its name. PulseAudio's plugin hands what the writer writes to its
// own thread (libpulse's threaded main loop), which sends it to the server; on a saturated
// machine that ordinary thread waits its turn while the server runs dry. PipeWire's plugin
// makes its own thread real-time itself.
bool RaisesPluginThread(std::string_view name);

} // namespace wavemix::waveout
