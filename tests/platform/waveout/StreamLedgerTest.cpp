// The device's stream counts: the position counts the program's frames that have played, and
// nothing else, across padding silence, a PCM replaced, a lost device and a reset.
#include "platform/waveout/StreamLedger.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using waveout::StreamLedger;

TEST(StreamLedgerTest, PositionIsWhatThePcmNoLongerHolds) {
    StreamLedger ledger;
    ledger.Accept(400);
    ledger.TookReal(100);
    EXPECT_EQ(ledger.Written(), 100u);
    EXPECT_EQ(ledger.Position(100), 0u);
    EXPECT_EQ(ledger.Position(30), 70u);
    // A delay that wobbles upwards does not take the position back.
    EXPECT_EQ(ledger.Position(50), 70u);
    EXPECT_EQ(ledger.Position(0), 100u);
    EXPECT_EQ(ledger.Accepted(), 400u);
}

// Real frames and padding silence handed to the PCM in turn; then, for what the PCM still holds,
// the position: the real frames before the play point.
struct SilenceCase {
    const char* name;
    std::vector<std::pair<bool, std::uint64_t>> handed; // (silence?, frames)
    std::uint64_t held;
    std::uint64_t position;
};
void PrintTo(const SilenceCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamLedgerSilenceTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(StreamLedgerSilenceTest, SilenceIsNeverCounted) {
    const SilenceCase& c = GetParam();
    StreamLedger ledger;
    for (auto [silence, frames] : c.handed) {
        if (silence)
            ledger.TookSilence(frames);
        else
            ledger.TookReal(frames);
    }
    EXPECT_EQ(ledger.Position(c.held), c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamLedgerSilenceTest,
    ::testing::Values(
        SilenceCase{"PaddingPlaying", {{false, 100}, {true, 50}}, 20, 100},
        SilenceCase{"PaddingNotReached", {{false, 100}, {true, 50}}, 80, 70},
        SilenceCase{"RealAfterPadding", {{false, 100}, {true, 50}, {false, 30}}, 10, 120},
        SilenceCase{"InsideSecondPadding",
                    {{false, 10}, {true, 5}, {false, 10}, {true, 5}, {false, 10}},
                    12,
                    20},
        SilenceCase{
            "AdjacentPaddingMerged", {{false, 10}, {true, 5}, {true, 5}, {false, 10}}, 0, 20},
        // More stretches than the ledger keeps apart: the oldest count as played silence.
        SilenceCase{"ManyStretches",
                    {{false, 10}, {true, 5},   {false, 10}, {true, 5},   {false, 10},
                     {true, 5},   {false, 10}, {true, 5},   {false, 10}, {true, 5},
                     {false, 10}, {true, 5},   {false, 10}, {true, 5},   {false, 10},
                     {true, 5},   {false, 10}, {true, 5},   {false, 10}, {true, 5}},
                    20,
                    90}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StreamLedgerTest, SilenceIsDueOnceAfterRealFramesAndWritesCancelIt) {
    StreamLedger ledger;
    ledger.RanDry(50);
    EXPECT_EQ(ledger.SilenceDue(), 0u) << "nothing real to carry out";
    ledger.TookReal(10);
    ledger.RanDry(50);
    EXPECT_EQ(ledger.SilenceDue(), 50u);
    ledger.TookSilence(20);
    EXPECT_EQ(ledger.SilenceDue(), 30u);
    ledger.RanDry(50);
    EXPECT_EQ(ledger.SilenceDue(), 30u) << "no new real frames: the padding is not started again";
    ledger.Accept(4);
    EXPECT_EQ(ledger.SilenceDue(), 0u) << "real bytes carry the tail out themselves";
}

TEST(StreamLedgerTest, ANewPcmGoesOnFromEverythingTheOldOneWasHanded) {
    StreamLedger ledger;
    ledger.TookReal(100);
    ledger.RanDry(40);
    ledger.TookSilence(40);
    EXPECT_EQ(ledger.Position(90), 50u);
    ledger.NextPcm();
    EXPECT_EQ(ledger.LastPosition(), 100u);
    EXPECT_EQ(ledger.Written(), 0u);
    EXPECT_EQ(ledger.SilenceDue(), 0u);
    ledger.TookReal(30);
    EXPECT_EQ(ledger.Position(30), 100u);
    EXPECT_EQ(ledger.Position(5), 125u);
}

TEST(StreamLedgerTest, ALostDeviceCountsEveryByteWrittenAsPlayed) {
    StreamLedger ledger;
    ledger.Accept(400); // 100 frames of 4 bytes
    ledger.TookReal(30);
    EXPECT_EQ(ledger.Position(10), 20u);
    ledger.Lose(4);
    EXPECT_EQ(ledger.LastPosition(), 100u);
    // Opened again: the stream goes on from there.
    ledger.NextPcm();
    ledger.Accept(40);
    ledger.TookReal(10);
    EXPECT_EQ(ledger.Position(0), 110u);
}

TEST(StreamLedgerTest, ClearStartsTheStreamAgain) {
    StreamLedger ledger;
    ledger.Accept(400);
    ledger.TookReal(100);
    ledger.RanDry(40);
    ledger.TookSilence(10);
    ledger.Position(0);
    ledger.NextPcm();
    ledger.TookReal(7);
    ledger.Clear();
    EXPECT_EQ(ledger.LastPosition(), 0u);
    EXPECT_EQ(ledger.Written(), 0u);
    EXPECT_EQ(ledger.Accepted(), 0u);
    EXPECT_EQ(ledger.SilenceDue(), 0u);
    ledger.RanDry(40);
    EXPECT_EQ(ledger.SilenceDue(), 0u) << "no real frames since the reset";
    ledger.TookReal(10);
    EXPECT_EQ(ledger.Position(4), 6u);
}

TEST(StreamLedgerTest, PaddingIsKeptUpWhileRealFramesWaitToBeHeard) {
    StreamLedger ledger;
    ledger.Accept(100);
    ledger.TookReal(100);
    ledger.RanDry(40);
    ledger.TookSilence(40);
    EXPECT_EQ(ledger.SilenceDue(), 0u);
    ledger.KeepPadding(40);
    EXPECT_EQ(ledger.SilenceDue(), 40u);
    ledger.TookSilence(15);
    EXPECT_EQ(ledger.Written(), 155u);
    EXPECT_EQ(ledger.Position(60), 95u) << "the padding behind the real frames is not counted";
    EXPECT_EQ(ledger.Handed(), 100u);
    EXPECT_EQ(ledger.Position(50), 100u);
    ledger.Accept(4);
    EXPECT_EQ(ledger.SilenceDue(), 0u) << "real bytes cut the padding short";
}

// The writer's wait for a block's end: rounded up, so that it wakes once the block has played,
// never at once, never for ever.
struct WaitCase {
    std::uint64_t end, played;
    std::uint32_t frameBytes, rate;
    int millis;
};

TEST(StreamLedgerTest, TheWaitUntilABlockHasPlayedIsRoundedUpAndBounded) {
    const WaitCase cases[] = {
        {2048, 0, 1, 11025, 186},           // a whole block of 8-bit mono
        {2048, 2047, 1, 11025, 1},          // one frame
        {2048, 2048, 1, 11025, 1},          // played already: the shortest wait, not none
        {2048, 4096, 1, 11025, 1},          //
        {4096, 0, 4, 44100, 24},            // 1024 frames of 16-bit stereo: 23.2 ms
        {4097, 4096, 4, 44100, 1},          // a byte into the next frame
        {48000 * 4 * 5, 0, 4, 48000, 1000}, // five seconds away: a second, then it looks again
        {100, 0, 0, 48000, 1},
    };
    for (const WaitCase& c : cases)
        EXPECT_EQ(waveout::MillisUntilPlayed(c.end, c.played, c.frameBytes, c.rate), c.millis)
            << c.end << " after " << c.played;
}

} // namespace
