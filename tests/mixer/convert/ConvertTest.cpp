// Sample conversion to the mixer's 8-bit output: each step's arithmetic and rounding, the
// lengths, and who owns which buffer when a step succeeds or fails.
#include "mixer/MixConvert.h"
#include "mixer/MixMemory.h"
#include "mixer/MixRecords.h"

#include "platform/heap/Heap.h"
#include "tests/support/PcmFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// A sample buffer as the loader hands it over: a locked global-heap block.
BYTE* Buffer(const Bytes& content) {
    auto* data = static_cast<BYTE*>(MixGlobalAlloc(content.size(), false));
    std::memcpy(data, content.data(), content.size());
    return data;
}

// The bytes of a result buffer, which is then released.
Bytes Take(BYTE* data, LONG length) {
    Bytes out(data, data + length);
    MixGlobalFree(data);
    return out;
}

Bytes Samples16(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<BYTE>(v & 0xFF));
        out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    return out;
}

// Every test starts and must end with no buffer of its own left on the global heap.
class Convert : public testing::Test {
protected:
    void SetUp() override {
        HeapCountAllocations();
        Baseline = GlobalLiveBlocks();
    }
    void TearDown() override {
        HeapCountAllocations();
        EXPECT_EQ(GlobalLiveBlocks(), Baseline) << "a sample buffer was left behind";
    }

    // Runs a step that must fail, checks its message and that the buffer handed over is gone.
    template <typename Step> void ExpectFailure(Step step, const char* message) {
        try {
            step();
            FAIL() << "no error raised";
        } catch (const EWaveMixError& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(GlobalLiveBlocks(), Baseline);
    }

    std::size_t Baseline = 0;
};

TEST_F(Convert, SixteenBitSamplesKeepTheHighByteWithItsTopBitInverted) {
    LONG length = 12;
    BYTE* out =
        ConvertSampleWidth(Buffer(Samples16({0, 32767, -32768, -1, 255, 256})), 16, 8, length);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(Take(out, length), (Bytes{128, 255, 0, 127, 128, 129}));
}

TEST_F(Convert, AnOddLastByteOfSixteenBitDataIsDropped) {
    Bytes data = Samples16({100, 200, 300, 400, 500, 600, 700, 800});
    data.pop_back(); // 15 bytes
    LONG length = 15;
    BYTE* out = ConvertSampleWidth(Buffer(data), 16, 8, length);
    EXPECT_EQ(length, 7);
    MixGlobalFree(out);
}

TEST_F(Convert, StereoBecomesMonoByTheAverageRoundedDown) {
    LONG length = 8;
    BYTE* out = ConvertChannels(Buffer({0, 255, 16, 17, 128, 129, 255, 255}), 2, 1, length);
    EXPECT_EQ(Take(out, length), (Bytes{127, 16, 128, 255}));
}

TEST_F(Convert, MonoBecomesStereoByDoublingEachSample) {
    LONG length = 3;
    BYTE* out = ConvertChannels(Buffer({1, 2, 3}), 1, 2, length);
    EXPECT_EQ(Take(out, length), (Bytes{1, 1, 2, 2, 3, 3}));
}

TEST_F(Convert, APartialStereoFrameIsDropped) {
    LONG length = 5;
    BYTE* out = ConvertChannels(Buffer({10, 20, 30, 40, 50}), 2, 1, length);
    EXPECT_EQ(Take(out, length), (Bytes{15, 35}));
}

TEST_F(Convert, ALowerRateAveragesGroupsAndCopiesTheLastFrame) {
    Bytes in;
    for (int i = 0; i < 10; ++i)
        in.push_back(static_cast<BYTE>(128 + 4 * i)); // 128, 132, ..., 164
    LONG length = 10;
    BYTE* out = ConvertRate(Buffer(in), 44100, 11025, length, 1);
    EXPECT_EQ(Take(out, length), (Bytes{134, 144}));
}

TEST_F(Convert, AHigherRateDrawsLinesAndRepeatsTheLastFrame) {
    LONG length = 6;
    BYTE* out = ConvertRate(Buffer({0, 128, 16, 112, 32, 96}), 11025, 22050, length, 2);
    EXPECT_EQ(Take(out, length), (Bytes{0, 128, 8, 120, 16, 112, 24, 104, 32, 96, 32, 96}));
}

TEST_F(Convert, AveragesRoundTowardSilence) {
    BYTE out[2] = {};
    const BYTE below[] = {127, 127, 126};
    AverageFrames(out, below, 3, 1);
    EXPECT_EQ(out[0], 127); // -4 / 3 truncates to -1
    const BYTE above[] = {129, 129, 130};
    AverageFrames(out, above, 3, 1);
    EXPECT_EQ(out[0], 129); // 4 / 3 truncates to 1
    const BYTE stereo[] = {0, 255, 2, 255};
    AverageFrames(out, stereo, 2, 2);
    EXPECT_EQ(out[0], 1);   // -254 / 2
    EXPECT_EQ(out[1], 255); // 254 / 2
}

TEST_F(Convert, InterpolationStepsAreTruncatedTowardZero) {
    BYTE out[4] = {};
    const BYTE down[] = {20, 10};
    InterpolateFrames(out, down, 4, 1);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{20, 18, 16, 14}));
    const BYTE up[] = {10, 20};
    InterpolateFrames(out, up, 4, 1);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{10, 12, 14, 16}));
    InterpolateFrames(out, up, 1, 1);
    EXPECT_EQ(out[0], 10);
}

// Factors and group sizes of the common rates, seen through the number of frames that come out
// of 1000 mono frames, and through the first frames, which a factor or group of 1 keeps as they
// are.
struct RateCase {
    LONG source, target, frames;
};
class RateFactors : public Convert, public testing::WithParamInterface<RateCase> {};

TEST_P(RateFactors, GiveTheFramesOfTheirWholeNumberRatio) {
    const RateCase c = GetParam();
    Bytes in(1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<BYTE>(i % 7 * 30);
    LONG length = 1000;
    BYTE* converted = ConvertRate(Buffer(in), c.source, c.target, length, 1);
    Bytes out = Take(converted, length);
    EXPECT_EQ(length, c.frames);
    if (c.frames == 1000) {
        EXPECT_EQ(out, in);
    }
}

INSTANTIATE_TEST_SUITE_P(CommonRates, RateFactors,
                         testing::Values(RateCase{8000, 11025, 1000}, RateCase{8000, 22050, 2000},
                                         RateCase{8000, 44100, 5000}, RateCase{11025, 22050, 2000},
                                         RateCase{11025, 44100, 4000}, RateCase{16000, 11025, 1000},
                                         RateCase{16000, 22050, 1000}, RateCase{16000, 44100, 2000},
                                         RateCase{22050, 11025, 500}, RateCase{22050, 44100, 2000},
                                         RateCase{32000, 11025, 333}, RateCase{32000, 22050, 1000},
                                         RateCase{32000, 44100, 1000}, RateCase{44100, 11025, 250},
                                         RateCase{44100, 22050, 500}, RateCase{48000, 11025, 250},
                                         RateCase{48000, 22050, 500},
                                         RateCase{48000, 44100, 1000}));

TEST_F(Convert, NoFrameLeftGivesTheMemoryMessageAndReleasesTheBuffer) {
    LONG length = 3;
    ExpectFailure(
        [&] {
            ConvertRate(Buffer({1, 2, 3}), 44100, 11025, length, 1);
        },
        MIX_MEMORY_MESSAGE);
    length = 1;
    ExpectFailure([&] { ConvertSampleWidth(Buffer({7}), 16, 8, length); }, MIX_MEMORY_MESSAGE);
    length = 1;
    ExpectFailure([&] { ConvertChannels(Buffer({7}), 2, 1, length); }, MIX_MEMORY_MESSAGE);
}

TEST_F(Convert, ANewLengthBeyondTheByteCountRangeCountsAsNoMemory) {
    // 1 sample per second up to 44100 would make 4.41e9 bytes of 100000.
    LONG length = 100000;
    ExpectFailure([&] { ConvertRate(Buffer(Bytes(100000, 128)), 1, 44100, length, 1); },
                  MIX_MEMORY_MESSAGE);
}

TEST_F(Convert, ASourceInTheTargetFormatComesBackAsTheSameBuffer) {
    BYTE* in = Buffer({1, 2, 3, 4});
    LONG length = 4;
    HeapCountAllocations();
    BYTE* out = ConvertWave(Pcm(2, 22050, 8), Pcm(2, 22050, 8), in, length);
    EXPECT_EQ(out, in);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(HeapAllocationCount(), 0u);
    // Each step on its own also keeps the buffer when its property already matches.
    EXPECT_EQ(ConvertSampleWidth(in, 8, 8, length), in);
    EXPECT_EQ(ConvertChannels(in, 2, 2, length), in);
    EXPECT_EQ(ConvertRate(in, 22050, 22050, length, 2), in);
    EXPECT_EQ(HeapAllocationCount(), 0u);
    MixGlobalFree(out);
}

TEST_F(Convert, AllThreeStepsRunInOrderWithOneBufferEach) {
    // One second of 16-bit mono at 22050 into 8-bit stereo at 11025.
    Bytes in(44100);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        in[i + 1] = 0x40; // 0x4000 -> 192
        in[i + 3] = 0xC0; // 0xC000 -> 64
    }
    LONG length = 44100;
    BYTE* data = Buffer(in);
    HeapCountAllocations();
    BYTE* out = ConvertWave(Pcm(2, 11025, 8), Pcm(1, 22050, 16), data, length);
    EXPECT_EQ(HeapAllocationCount(), 3u);
    EXPECT_EQ(GlobalLiveBlocks(), Baseline + 1) << "only the result may remain";
    EXPECT_EQ(length, 22050);
    Bytes result = Take(out, length);
    EXPECT_EQ(result.front(), 128); // (192 - 128 + 64 - 128) / 2 + 128
    EXPECT_EQ(result.back(), 192);  // the last frame is a copy
}

// 16-bit stereo into mono at a whole fraction of the rate goes in one pass: the result's buffer
// is the only one made, so the input and the result are the most that exist at once.
TEST_F(Convert, SixteenBitStereoIntoMonoAtAWholeFractionOfTheRateMakesOnlyTheResult) {
    struct Case {
        DWORD sourceRate, targetRate;
        LONG length;
    };
    for (Case c : {Case{44100, 11025, 2756}, Case{44100, 22050, 2756}, Case{22050, 22050, 2756},
                   Case{32000, 8000, 2756}}) {
        SCOPED_TRACE(testing::Message() << c.sourceRate << " to " << c.targetRate);
        Bytes in(static_cast<std::size_t>(c.length));
        for (std::size_t i = 0; i + 3 < in.size(); i += 4) {
            in[i + 1] = 0x40; // left  0x4000 -> 192
            in[i + 3] = 0x00; // right 0x0000 -> 128
        }
        LONG length = c.length;
        BYTE* data = Buffer(in);
        HeapCountAllocations();
        BYTE* out = ConvertWave(Pcm(1, c.targetRate, 8), Pcm(2, c.sourceRate, 16), data, length);
        EXPECT_EQ(HeapAllocationCount(), 1u);
        const LONG group = static_cast<LONG>(c.sourceRate / c.targetRate);
        EXPECT_EQ(length, c.length / 4 / group);
        Bytes result = Take(out, length);
        EXPECT_EQ(result, Bytes(result.size(), 160)); // (192 + 128) / 2
    }
}

// At 1/5 of the rate (or any ratio that is not whole) the steps run as before.
TEST_F(Convert, OtherRatiosOfSixteenBitStereoIntoMonoKeepTheThreeSteps) {
    for (DWORD sourceRate : {DWORD{55125}, DWORD{48000}}) {
        LONG length = 4000;
        BYTE* data = Buffer(Bytes(4000, 0));
        HeapCountAllocations();
        MixGlobalFree(ConvertWave(Pcm(1, 11025, 8), Pcm(2, sourceRate, 16), data, length));
        EXPECT_EQ(HeapAllocationCount(), 3u) << sourceRate;
    }
}

TEST_F(Convert, AFailingStepReleasesTheBufferOfTheStepBefore) {
    for (std::size_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        BYTE* data = Buffer(Bytes(4000, 0));
        LONG length = 4000;
        HeapFailAllocation(failing);
        ExpectFailure([&] { ConvertWave(Pcm(2, 11025, 8), Pcm(1, 22050, 16), data, length); },
                      MIX_MEMORY_MESSAGE);
        HeapCountAllocations();
    }
}

TEST_F(Convert, WithoutRoomForTheOnePassResultTheMemoryMessageIsRaisedAndTheInputReleased) {
    LONG length = 4000;
    BYTE* data = Buffer(Bytes(4000, 0));
    HeapFailAllocation(1);
    ExpectFailure([&] { ConvertWave(Pcm(1, 11025, 8), Pcm(2, 44100, 16), data, length); },
                  MIX_MEMORY_MESSAGE);
    // Too short for one output frame: the memory message, as the rate step gives it.
    length = 15;
    data = Buffer(Bytes(15, 0));
    HeapCountAllocations();
    ExpectFailure([&] { ConvertWave(Pcm(1, 11025, 8), Pcm(2, 44100, 16), data, length); },
                  MIX_MEMORY_MESSAGE);
    EXPECT_EQ(HeapAllocationCount(), 0u) << "nothing made for a result of no frame";
}

// Fifty-five minutes of CD sound: the width step alone would make 291 MB, beyond what a step may
// make, although the 11025 Hz mono result is 36 MB. The input is never written, so it costs
// address space, not memory.
TEST_F(Convert, AFiftyFiveMinuteCdRecordingBecomesMonoAt11025) {
    constexpr LONG kSeconds = 55 * 60;
    LONG length = kSeconds * 176400;
    auto* data = static_cast<BYTE*>(MixGlobalAlloc(static_cast<std::size_t>(length), false));
    ASSERT_NE(data, nullptr);
    BYTE* out = nullptr;
    ASSERT_NO_THROW(out = ConvertWave(Pcm(1, 11025, 8), Pcm(2, 44100, 16), data, length));
    EXPECT_EQ(length, kSeconds * 11025);
    MixGlobalFree(out);
}

TEST_F(Convert, WidthsOtherThanEightAndSixteenBitsAreRefused) {
    for (WORD bits : {WORD{24}, WORD{32}, WORD{4}, WORD{0}}) {
        SCOPED_TRACE(bits);
        LONG length = 12;
        HeapCountAllocations();
        ExpectFailure(
            [&] {
                ConvertWave(Pcm(1, 11025, 8), Pcm(1, 11025, bits), Buffer(Bytes(12, 0)), length);
            },
            "File format not supported");
        EXPECT_EQ(HeapAllocationCount(), 1u) << "refused before any allocation of its own";
    }
}

TEST_F(Convert, ChannelCountsAndRatesWithoutARuleAreRefused) {
    struct Case {
        WORD channels;
        DWORD rate;
    };
    // A rate of 2^31 or more is refused as rate 0 is, not reported as a lack of memory.
    for (Case c : {Case{3, 11025}, Case{0, 11025}, Case{6, 44100}, Case{1, 0}, Case{2, 0x80000000u},
                   Case{1, 0x80000000u}, Case{1, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        LONG length = 60;
        ExpectFailure(
            [&] {
                ConvertWave(Pcm(1, 11025, 8), Pcm(c.channels, c.rate, 8), Buffer(Bytes(60, 0)),
                            length);
            },
            "File format not supported");
    }
    LONG length = 6;
    ExpectFailure([&] { ConvertChannels(Buffer(Bytes(6, 0)), 3, 1, length); },
                  "File format not supported");
    ExpectFailure([&] { ConvertChannels(Buffer(Bytes(6, 0)), 0, 2, length); },
                  "File format not supported");
    ExpectFailure([&] { ConvertRate(Buffer(Bytes(6, 0)), 0, 11025, length, 1); },
                  "File format not supported");
    ExpectFailure([&] { ConvertRate(Buffer(Bytes(6, 0)), -2147483647 - 1, 11025, length, 1); },
                  "File format not supported");
    ExpectFailure([&] { ConvertRate(Buffer(Bytes(6, 0)), 11025, 22050, length, 0); },
                  "File format not supported");
}

} // namespace
