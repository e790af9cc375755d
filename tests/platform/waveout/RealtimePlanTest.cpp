// How the writer thread asks for real-time priority, from what the process may do: directly,
// through RTKit, or not at all; and the cap on its real-time CPU time that either way needs.
#include "platform/waveout/RealtimePlan.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace waveout;

struct DirectCase {
    const char* name;
    RealtimeLimits limits;
    std::optional<int> priority;
};
void PrintTo(const DirectCase& c, std::ostream* out) {
    *out << c.name;
}

class DirectPriorityTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPriorityTest, FollowsTheLimits) {
    EXPECT_EQ(DirectPriority(GetParam().limits), GetParam().priority);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectPriorityTest,
    ::testing::Values(
        // An ordinary user of a desktop: RTKit's turn.
        DirectCase{"NoLimit", {0, kUnlimited, kUnlimited, false}, std::nullopt},
        DirectCase{"LowLimit", {5, kUnlimited, kUnlimited, false}, 5},
        DirectCase{"HighLimit", {99, kUnlimited, kUnlimited, false}, kWriterPriority},
        DirectCase{"UnlimitedLimit", {kUnlimited, kUnlimited, kUnlimited, false}, kWriterPriority},
        DirectCase{"Root", {0, kUnlimited, kUnlimited, true}, kWriterPriority}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RtKitPriorityTest, NeverAboveWhatRtKitGrants) {
    EXPECT_EQ(RtKitPriority({20, 200000}), kWriterPriority);
    EXPECT_EQ(RtKitPriority({3, 200000}), 3);
    EXPECT_EQ(RtKitPriority({0, 200000}), std::nullopt);
    EXPECT_EQ(RtKitPriority({-1, 200000}), std::nullopt);
}

struct CapCase {
    const char* name;
    std::uint64_t soft;
    std::uint64_t hard;
    std::uint64_t most;
    std::optional<std::uint64_t> cap;
};
void PrintTo(const CapCase& c, std::ostream* out) {
    *out << c.name;
}

class RtTimeCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(RtTimeCapTest, CapsAndNeverRaises) {
    const CapCase& c = GetParam();
    RealtimeLimits limits;
    limits.rttime = c.soft;
    limits.rttimeMax = c.hard;
    EXPECT_EQ(RtTimeCap(limits, c.most), c.cap);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtTimeCapTest,
    ::testing::Values(
        // The usual start: no cap at all, which RTKit refuses.
        CapCase{"Unlimited", kUnlimited, kUnlimited, kRtTimeMicros, kRtTimeMicros},
        CapCase{"RtKitAllowsLess", kUnlimited, kUnlimited, 50000, 50000},
        CapCase{"AlreadyCapped", kRtTimeMicros, kRtTimeMicros, kRtTimeMicros, std::nullopt},
        CapCase{"AlreadyLower", 20000, 20000, kRtTimeMicros, std::nullopt},
        // A soft limit below the hard one: both become the lower, so the hard one cannot be
        // more than RTKit allows.
        CapCase{"SoftLower", 100000, kUnlimited, kRtTimeMicros, 100000},
        CapCase{"HardLower", kUnlimited, 150000, kRtTimeMicros, 150000}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
