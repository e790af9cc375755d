/*
 * Turns limits passed in as plain figures into a priority or a CPU-time cap without any system
 * call; an empty result means nothing to ask for or change.
 */
#include "platform/waveout/RealtimePlan.h"

#include <algorithm>

namespace wavemix::waveout {

std::optional<int> DirectPriority(const RealtimeLimits& limits) {
    if (limits.privileged)
        return kWriterPriority;
    if (limits.rtprio == 0)
        return std::nullopt;
    return static_cast<int>(std::min<std::uint64_t>(limits.rtprio, kWriterPriority));
}

std::optional<int> RtKitPriority(const RtKitOffer& offer) {
    if (offer.maxPriority < 1)
        return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(offer.maxPriority, kWriterPriority));
}

std::optional<std::uint64_t> RtTimeCap(const RealtimeLimits& limits, std::uint64_t most) {
    // The lowest figure wins: soft unlimited, hard 150000 and most 200000 give 150000 for both
    // limits.
    const std::uint64_t cap = std::min({limits.rttime, limits.rttimeMax, most});
    if (limits.rttime == cap && limits.rttimeMax == cap)
        return std::nullopt;
    return cap;
}

} // namespace wavemix::waveout
