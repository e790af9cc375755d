// How the device's buffer fits the sound server: grown at once by underruns, within its bound,
// and shrunk back slowly once the server takes little at a time, fed with events and a clock of
// the test's own.
#include "platform/waveout/BufferFit.h"

#include <gtest/gtest.h>

namespace {

using waveout::BufferFit;
using Micros = BufferFit::Micros;
using namespace std::chrono_literals;

class BufferFitTest : public ::testing::Test {
protected:
    // The device plays for `time`, each top-up finding `room` (one reading per 10 ms).
    void Play(std::chrono::microseconds time, Micros room) {
        for (auto t = 0us; t < time; t += 10ms) {
            FFit.Room(room);
            FNow += 10ms;
        }
    }
    bool Underrun() { return FFit.Underrun(FNow); }
    bool Shrink() { return FFit.Shrink(FNow); }

    BufferFit FFit;
    BufferFit::Clock::time_point FNow{std::chrono::hours(1)};
};

TEST_F(BufferFitTest, StartsAtTheSmallestAndGrowsAtTheFirstUnderrun) {
    EXPECT_EQ(FFit.Size(), BufferFit::kSmallest);
    EXPECT_EQ(BufferFit::kSmallest, 20ms);
    EXPECT_TRUE(Underrun());
    EXPECT_EQ(FFit.Size(), 40ms);
}

TEST_F(BufferFitTest, RepeatedUnderrunsGrowItUpToTheBoundAndNoFurther) {
    const Micros sizes[] = {40ms, 80ms, 160ms, 200ms};
    for (Micros size : sizes) {
        EXPECT_TRUE(Underrun());
        EXPECT_EQ(FFit.Size(), size);
        FNow += 50ms;
    }
    EXPECT_FALSE(Underrun());
    EXPECT_EQ(FFit.Size(), BufferFit::kLargest);
    EXPECT_EQ(BufferFit::kLargest, 200ms);
}

TEST_F(BufferFitTest, ALongCycleKeepsTheSizeItNeeds) {
    Underrun(); // 40 ms; a 1024-frame cycle takes 21.3 ms at a time
    Play(60s, 24ms);
    EXPECT_FALSE(Shrink());
    EXPECT_EQ(FFit.Size(), 40ms);
}

TEST_F(BufferFitTest, AShortCycleAgainShrinksItBackStepByStep) {
    Underrun();
    Underrun();
    Underrun(); // 160 ms
    Play(1s, 8ms);
    EXPECT_FALSE(Shrink()) << "too soon after the last underrun";
    Play(10s, 8ms);
    EXPECT_TRUE(Shrink());
    EXPECT_EQ(FFit.Size(), 80ms) << "halved at most";
    EXPECT_FALSE(Shrink()) << "one step per wait";
    Play(11s, 8ms);
    EXPECT_TRUE(Shrink());
    EXPECT_EQ(FFit.Size(), 40ms);
    Play(11s, 8ms);
    EXPECT_TRUE(Shrink());
    EXPECT_EQ(FFit.Size(), 20ms);
    Play(11s, 8ms);
    EXPECT_FALSE(Shrink()) << "never below the smallest";
}

TEST_F(BufferFitTest, ShrinksToNoLessThanTwiceTheRoomSeen) {
    Underrun();
    Underrun(); // 80 ms
    Play(11s, 15ms);
    EXPECT_TRUE(Shrink());
    EXPECT_EQ(FFit.Size(), 40ms);
    Play(11s, 15ms);
    EXPECT_TRUE(Shrink());
    EXPECT_EQ(FFit.Size(), 30ms);
}

TEST_F(BufferFitTest, DoesNotShrinkOnTimeAloneWithoutPlaying) {
    Underrun();
    FNow += 1h;
    EXPECT_FALSE(Shrink()) << "nothing seen of the server since the size changed";
    Play(2s, 5ms);
    EXPECT_TRUE(Shrink());
}

TEST_F(BufferFitTest, AStepDownUndoneMakesTheNextWaitTwiceAsLong) {
    Underrun(); // 40 ms
    Play(11s, 8ms);
    ASSERT_TRUE(Shrink()); // 20 ms, but the server's cycle is long after all
    FNow += 1s;
    EXPECT_TRUE(Underrun());
    EXPECT_EQ(FFit.Size(), 40ms);
    Play(11s, 8ms);
    EXPECT_FALSE(Shrink()) << "waits 20 s now";
    Play(10s, 8ms);
    EXPECT_TRUE(Shrink());
    // An underrun long after a step down does not lengthen the wait.
    Play(30s, 8ms);
    EXPECT_TRUE(Underrun());
    Play(21s, 8ms);
    EXPECT_TRUE(Shrink());
}

TEST_F(BufferFitTest, WaitsLengthenOnlyUpToTheirBound) {
    for (int i = 0; i < 20; ++i) {
        Underrun();
        Play(BufferFit::kLongestWait + 1s, 8ms);
        ASSERT_TRUE(Shrink()) << "step " << i;
        FNow += 1s;
    }
}

} // namespace
