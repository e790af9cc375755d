// How the writer thread asks for priority, from what the host wants and the process may do:
// real-time directly, through RTKit, a nice level, or not at all; and the cap on its real-time
// CPU time that real-time needs.
#include "platform/waveout/RealtimePlan.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace waveout;

TEST(WantedPriorityTest, TheHostTurnsItOffOrChoosesThePriority) {
    const struct {
        const char* setting;
        std::optional<int> priority;
    } cases[] = {
        {nullptr, kWriterPriority},
        {"", kWriterPriority},
        {"0", std::nullopt},
        {"1", 1},
        {"25", 25},
        {"99", 99},
        {"100", std::nullopt},
        {"-5", std::nullopt},
        {"off", std::nullopt},
        {"10 ", std::nullopt},
        {"+10", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WantedPriority(c.setting), c.priority) << (c.setting ? c.setting : "(unset)");
}

struct DirectCase {
    const char* name;
    RealtimeLimits limits;
    int wanted;
    std::optional<int> priority;
};
void PrintTo(const DirectCase& c, std::ostream* out) {
    *out << c.name;
}

class DirectPriorityTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPriorityTest, FollowsTheLimits) {
    EXPECT_EQ(DirectPriority(GetParam().limits, GetParam().wanted), GetParam().priority);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectPriorityTest,
    ::testing::Values(
        // An ordinary user of a desktop: RTKit's turn.
        DirectCase{"NoLimit", {0, kUnlimited, kUnlimited, false}, kWriterPriority, std::nullopt},
        DirectCase{"LowLimit", {5, kUnlimited, kUnlimited, false}, kWriterPriority, 5},
        DirectCase{
            "HighLimit", {99, kUnlimited, kUnlimited, false}, kWriterPriority, kWriterPriority},
        DirectCase{"UnlimitedLimit",
                   {kUnlimited, kUnlimited, kUnlimited, false},
                   kWriterPriority,
                   kWriterPriority},
        DirectCase{"Root", {0, kUnlimited, kUnlimited, true}, kWriterPriority, kWriterPriority},
        // The host's own choice, within the same limits.
        DirectCase{"HostHigher", {99, kUnlimited, kUnlimited, false}, 40, 40},
        DirectCase{"HostAboveLimit", {20, kUnlimited, kUnlimited, false}, 40, 20},
        DirectCase{"HostLowerAsRoot", {0, kUnlimited, kUnlimited, true}, 3, 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RtKitPriorityTest, NeverAboveWhatRtKitGrantsNorTheHostWants) {
    EXPECT_EQ(RtKitPriority({20, 200000, -15}, kWriterPriority), kWriterPriority);
    EXPECT_EQ(RtKitPriority({3, 200000, -15}, kWriterPriority), 3);
    EXPECT_EQ(RtKitPriority({20, 200000, -15}, 50), 20);
    EXPECT_EQ(RtKitPriority({20, 200000, -15}, 2), 2);
    EXPECT_EQ(RtKitPriority({0, 200000, -15}, kWriterPriority), std::nullopt);
    EXPECT_EQ(RtKitPriority({-1, 200000, -15}, kWriterPriority), std::nullopt);
}

struct CapCase {
    const char* name;
    std::uint64_t soft;
    std::uint64_t hard;
    std::uint64_t most;
    std::optional<RtTimeLimit> cap;
};
void PrintTo(const CapCase& c, std::ostream* out) {
    *out << c.name;
}

class RtTimeCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(RtTimeCapTest, CapsWithAWarningFirstAndNeverRaises) {
    const CapCase& c = GetParam();
    RealtimeLimits limits;
    limits.rttime = c.soft;
    limits.rttimeMax = c.hard;
    const auto cap = RtTimeCap(limits, c.most);
    EXPECT_EQ(cap, c.cap);
    if (cap) {
        EXPECT_LT(cap->soft, cap->hard); // SIGXCPU before SIGKILL
        EXPECT_LE(cap->soft, c.soft);
        EXPECT_LE(cap->hard, c.hard);
    }
}

constexpr std::uint64_t kHalf = kRtTimeMicros / 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, RtTimeCapTest,
    ::testing::Values(
        // The usual start: no cap at all, which RTKit refuses.
        CapCase{"Unlimited", kUnlimited, kUnlimited, kRtTimeMicros,
                RtTimeLimit{kHalf, kRtTimeMicros}},
        CapCase{"RtKitAllowsLess", kUnlimited, kUnlimited, 50000, RtTimeLimit{25000, 50000}},
        // One limit for both, as another program may have left it: the soft one goes below.
        CapCase{"SoftEqualsHard", kRtTimeMicros, kRtTimeMicros, kRtTimeMicros,
                RtTimeLimit{kHalf, kRtTimeMicros}},
        CapCase{"AlreadyCapped", kHalf, kRtTimeMicros, kRtTimeMicros, std::nullopt},
        CapCase{"AlreadyLower", 5000, 20000, kRtTimeMicros, std::nullopt},
        CapCase{"SoftLower", 30000, kUnlimited, kRtTimeMicros, RtTimeLimit{30000, kRtTimeMicros}},
        CapCase{"HardLower", kUnlimited, 150000, kRtTimeMicros, RtTimeLimit{75000, 150000}}),
    [](const auto& param) { return std::string(param.param.name); });

// Where real-time is refused: a nice level, never below what the limits or RTKit allow, and
// never one that would lower the thread.
TEST(NiceTest, RaisesWithinTheLimitsOnly) {
    RealtimeLimits ordinary; // RLIMIT_NICE 0: no raise
    EXPECT_EQ(DirectNice(ordinary), std::nullopt);
    RealtimeLimits some;
    some.nice = 25; // down to -5
    EXPECT_EQ(DirectNice(some), -5);
    RealtimeLimits plenty;
    plenty.nice = 40; // down to -20
    EXPECT_EQ(DirectNice(plenty), kWriterNice);
    RealtimeLimits root;
    root.privileged = true;
    EXPECT_EQ(DirectNice(root), kWriterNice);
    root.niceLevel = -15; // the host runs higher already
    EXPECT_EQ(DirectNice(root), std::nullopt);
    RealtimeLimits unlimited;
    unlimited.nice = kUnlimited;
    EXPECT_EQ(DirectNice(unlimited), kWriterNice);

    RealtimeLimits thread;
    EXPECT_EQ(RtKitNice({0, 0, -15}, thread), kWriterNice);
    EXPECT_EQ(RtKitNice({0, 0, -5}, thread), -5);
    EXPECT_EQ(RtKitNice({0, 0, 0}, thread), std::nullopt); // RTKit names none
    thread.niceLevel = -10;
    EXPECT_EQ(RtKitNice({0, 0, -15}, thread), std::nullopt);
}

} // namespace
