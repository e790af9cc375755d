#pragma once
// How a device's writer thread asks for real-time priority, decided from what the process may
// do; RealtimeThread.cpp carries it out. Directly (SCHED_FIFO) where RLIMIT_RTPRIO allows it or
// the process may set any priority; else through RTKit, as desktop sound clients do, within the
// priority and the real-time CPU time RTKit grants. Either way RLIMIT_RTTIME is capped first,
// so that a real-time thread that never sleeps is stopped by the kernel instead of locking up
// the machine (RTKit refuses a process without that cap).
#include <cstdint>
#include <optional>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

// The priority the writer asks for: above every ordinary thread, below a sound server's own
// (PipeWire's and PulseAudio's threads ask RTKit for up to 20).
inline constexpr int kWriterPriority = 10;
// The real-time CPU time a thread may use without sleeping, at most: RTKit's own default.
inline constexpr std::uint64_t kRtTimeMicros = 200000;

// Stands for "no limit" (RLIM_INFINITY) in the figures below.
inline constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);

struct RealtimeLimits {
    std::uint64_t rtprio = 0;             // RLIMIT_RTPRIO, soft
    std::uint64_t rttime = kUnlimited;    // RLIMIT_RTTIME, soft
    std::uint64_t rttimeMax = kUnlimited; // RLIMIT_RTTIME, hard
    bool privileged = false;              // may set any priority (root; CAP_SYS_NICE)
};

// What RTKit offers (its MaxRealtimePriority and RTTimeUSecMax properties).
struct RtKitOffer {
    std::int64_t maxPriority = 0;
    std::int64_t maxRtTimeMicros = 0;
};

// The priority to set directly, or nothing when the limits allow none.
std::optional<int> DirectPriority(const RealtimeLimits& limits);
// The priority to ask RTKit for, or nothing when it grants none.
std::optional<int> RtKitPriority(const RtKitOffer& offer);
// The RLIMIT_RTTIME (soft and hard alike) to set before asking: never above what is set now,
// nor above `most` (kRtTimeMicros, or RTKit's maximum when lower). Nothing: it may stay.
std::optional<std::uint64_t> RtTimeCap(const RealtimeLimits& limits, std::uint64_t most);

} // namespace wavemix::waveout
