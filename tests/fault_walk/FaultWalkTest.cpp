// Every allocation of a session's life, and every call of the device that can be refused, made
// to fail in turn: each failure raises the message its operation gives, leaves the mixer's
// records whole and the operation able to succeed when tried again, and once the session is
// closed nothing is left allocated (the sanitizer build adds LeakSanitizer, and the heap's
// blocks are counted here; a block released twice aborts in both).
#include "Scenario.h"

#include "tests/support/MixerState.h"

#include "mixer/MixRecords.h"
#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/ManualSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

std::string Describe(const ScenarioResult& r) {
    std::ostringstream out;
    for (const StepFailure& f : r.failures)
        out << "  " << f.step << ": \"" << f.message << "\"" << (f.retryFailed ? " (twice)" : "")
            << "\n";
    for (const std::string& b : r.brokenRecords)
        out << "  broken after " << b << "\n";
    return out.str();
}

class FaultWalk : public testing::Test {
protected:
    void SetUp() override { FBaseline = HeapLiveBlocks(); }
    void TearDown() override { HeapCountAllocations(); }

    // Runs the scenario on a freshly installed device and checks what holds for every run.
    ScenarioResult RunOnce(const std::string& fault) {
        ScenarioResult r = RunScenario();
        FAllocations = HeapAllocationCount();
        HeapCountAllocations();
        ManualDevice::StopRefusing();
        EXPECT_TRUE(r.brokenRecords.empty()) << fault << "\n" << Describe(r);
        EXPECT_EQ(HeapLiveBlocks(), FBaseline) << fault << ": blocks left behind\n" << Describe(r);
        for (const std::string& e : MixerIdleErrors())
            ADD_FAILURE() << fault << ": " << e;
        for (const StepFailure& f : r.failures)
            EXPECT_FALSE(f.retryFailed) << fault << ": " << f.step << " failed again";
        return r;
    }

    ManualSession FMixer{"robust-faults"};
    std::size_t FBaseline = 0;
    std::size_t FAllocations = 0; // asked for by the last run
};

TEST_F(FaultWalk, TheScenarioRunsCleanWithoutFaults) {
    HeapCountAllocations();
    ScenarioResult r = RunOnce("no fault");
    EXPECT_TRUE(r.failures.empty()) << Describe(r);
    EXPECT_TRUE(r.lastPlayHeard);
    // Session, three waves with their samples and conversion steps, six blocks twice.
    EXPECT_GE(FAllocations, 1u + 2 * 3 + 2 * 6);
}

TEST_F(FaultWalk, EveryAllocationThatFailsGivesTheMemoryMessage) {
    HeapCountAllocations();
    RunOnce("counting");
    const std::size_t count = FAllocations;
    ASSERT_GT(count, 0u);
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string fault =
            "allocation " + std::to_string(n) + " of " + std::to_string(count) + " fails";
        ManualDevice::Install();
        HeapFailAllocation(n);
        ScenarioResult r = RunOnce(fault);
        ASSERT_EQ(r.failures.size(), 1u) << fault << "\n" << Describe(r);
        EXPECT_EQ(r.failures[0].message, MIX_MEMORY_MESSAGE)
            << fault << " in " << r.failures[0].step;
        EXPECT_TRUE(r.lastPlayHeard) << fault << ": the sound did not come back";
    }
}

struct Refusal {
    ManualDevice::Call call;
    const char* name;
    MMRESULT code;
    std::string message;
};

// Names the case in test listings (the default prints the raw bytes, padding included).
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class DeviceRefusalWalk : public FaultWalk, public testing::WithParamInterface<Refusal> {};

unsigned CallsOf(ManualDevice::Call call) {
    const ManualDevice::Counts c = ManualDevice::CallCounts();
    switch (call) {
    case ManualDevice::Call::Open:
        return c.opens;
    case ManualDevice::Call::Prepare:
        return c.prepares;
    case ManualDevice::Call::Write:
        return c.writes;
    case ManualDevice::Call::Query:
        return c.queries;
    case ManualDevice::Call::Caps:
        return 0;
    }
    return 0;
}

TEST_P(DeviceRefusalWalk, EveryRefusedCallGivesItsMessageAndTheSoundComesBack) {
    const Refusal& refusal = GetParam();
    RunOnce("counting");
    const unsigned calls = CallsOf(refusal.call);
    ASSERT_GT(calls, 0u) << "the scenario never makes the call";
    for (unsigned k = 0; k < calls; ++k) {
        const std::string fault = std::string(refusal.name) + " " + std::to_string(k + 1) + " of " +
                                  std::to_string(calls) + " is refused";
        ManualDevice::Install();
        ManualDevice::Refuse(refusal.call, refusal.code, k, 1);
        const unsigned unpreparesBefore = ManualDevice::CallCounts().unprepares;
        ScenarioResult r = RunOnce(fault);
        ASSERT_EQ(r.failures.size(), 1u) << fault << "\n" << Describe(r);
        EXPECT_EQ(r.failures[0].message, refusal.message) << fault << " in " << r.failures[0].step;
        EXPECT_TRUE(r.lastPlayHeard) << fault << ": the sound did not come back\n" << Describe(r);
        if (refusal.call == ManualDevice::Call::Prepare) {
            // All six blocks were unprepared when the claim gave up, and all six of every
            // claim that succeeded when it was released.
            EXPECT_EQ((ManualDevice::CallCounts().unprepares - unpreparesBefore) % 6, 0u) << fault;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeviceRefusalWalk,
    testing::Values(
        Refusal{ManualDevice::Call::Open, "open", 4, "Failed to open waveform output device #4"},
        Refusal{ManualDevice::Call::Prepare, "prepare", 11, "Unable to prepare wave header #11"},
        Refusal{ManualDevice::Call::Write, "write", 7, "Failed to write block to device"},
        Refusal{ManualDevice::Call::Query, "query", 32,
                "The waveform device can\xB4t play this format"}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

} // namespace
