/*
 * Pure decisions about thread priority: each function takes the limits or RTKit's offer as plain
 * figures and returns the value to ask for, or nothing when that way is closed or needless. No
 * system call is made here, so the caller must read the figures first and apply the results.
 */
#include "platform/waveout/RealtimePlan.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace wavemix::waveout {

std::optional<int> WantedPriority(const char* setting) {
    if (setting == nullptr || *setting == '\0')
        return kWriterPriority;
    const char* end = setting + std::strlen(setting);
    int priority = 0;
    const auto [rest, error] = std::from_chars(setting, end, priority);
    // The whole text must be a number: "10x" leaves a rest and so turns priority off, as "0" and
    // "100" do.
    if (error != std::errc() || rest != end || priority < 1 || priority > kHighestPriority)
        return std::nullopt;
    return priority;
}

std::optional<int> DirectPriority(const RealtimeLimits& limits, int wanted) {
    if (limits.privileged)
        return wanted;
    if (limits.rtprio == 0)
        return std::nullopt;
    return static_cast<int>(std::min<std::uint64_t>(limits.rtprio, static_cast<unsigned>(wanted)));
}

std::optional<int> RtKitPriority(const RtKitOffer& offer, int wanted) {
    if (offer.maxPriority < 1)
        return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(offer.maxPriority, wanted));
}

std::optional<RtTimeLimit> RtTimeCap(const RealtimeLimits& limits, std::uint64_t most) {
    RtTimeLimit cap;
    // Two unlimited figures with a most of 200000 become hard 200000, soft 100000; a second pass
    // over those returns nothing.
    cap.hard = std::min(limits.rttimeMax, most);
    cap.soft = std::min(limits.rttime, cap.hard / 2);
    if (limits.rttime == cap.soft && limits.rttimeMax == cap.hard)
        return std::nullopt;
    return cap;
}

namespace {

std::optional<int> Raised(int level, int now) {
    if (level >= now)
        return std::nullopt;
    return level;
}

} // namespace

std::optional<int> DirectNice(const RealtimeLimits& limits) {
    if (limits.privileged)
        return Raised(kWriterNice, limits.niceLevel);
    // RLIMIT_NICE allows levels down to 20 - its value.
    const std::uint64_t room = std::min<std::uint64_t>(limits.nice, 40);
    // A limit of 25 allows level -5, which is then used instead of -10; a limit of 0 gives 20,
    // which Raised turns down.
    const int lowest = 20 - static_cast<int>(room);
    return Raised(std::max(kWriterNice, lowest), limits.niceLevel);
}

std::optional<int> RtKitNice(const RtKitOffer& offer, const RealtimeLimits& limits) {
    const std::int64_t lowest = std::clamp<std::int64_t>(offer.minNiceLevel, -20, 19);
    return Raised(std::max<int>(kWriterNice, static_cast<int>(lowest)), limits.niceLevel);
}

bool RaisesPluginThread(std::string_view name) {
    return name == "threaded-ml";
}

} // namespace wavemix::waveout
