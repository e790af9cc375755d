// The fast loops against plain reference loops of the same arithmetic, over random samples, at
// every loop width the machine runs (the baseline one included), every source count, every
// alignment of destination and sources, and lengths on both sides of every chunk boundary.
#include "mixer/MixConvert.h"
#include "mixer/MixMemory.h"
#include "mixer/Mixing.h"
#include "mixer/SampleLoops.h"
#include "tests/support/PcmFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Fills the output before each run. A byte outside the run that no longer holds it betrays a loop
// that wrote too far.
constexpr BYTE kGuard = 0xA5;
// Offsets 0 to 63 reach every position against a 64-byte boundary, whatever address the buffer
// itself starts at.
constexpr std::size_t kAlignments = 64; // the widest vector, in bytes
// Lengths around each chunk size the loops use, and whole blocks.
const std::size_t kLengths[] = {0,  1,  2,  7,  15, 16,  17,  31,  32,  33,   47,   63,
                                64, 65, 79, 80, 95, 127, 128, 129, 200, 1000, 4095, 4096};

// The comparison needs the enumerators in order from narrowest to widest. With Avx2 as the
// machine's best, the list is Baseline and Avx2.
std::vector<LoopWidth> Widths() {
    std::vector<LoopWidth> widths;
    for (LoopWidth w : {LoopWidth::Baseline, LoopWidth::Avx2, LoopWidth::Avx512})
        if (static_cast<int>(w) <= static_cast<int>(BestLoopWidth()))
            widths.push_back(w);
    return widths;
}

// Runs the test body once per width, and leaves the machine's best width selected.
class MixerFastPath : public testing::TestWithParam<LoopWidth> {
protected:
    // A failed assertion in SetUp keeps the test body from running, so no result is ever reported
    // for a width that was not selected.
    void SetUp() override { ASSERT_TRUE(SelectLoopWidth(GetParam())); }
    void TearDown() override { SelectLoopWidth(BestLoopWidth()); }
};

// The name becomes part of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores. Baseline leaves the switch by break, which gives the function a
// return value on every path.
std::string WidthName(const testing::TestParamInfo<LoopWidth>& info) {
    switch (info.param) {
    case LoopWidth::Avx512:
        return "Avx512";
    case LoopWidth::Avx2:
        return "Avx2";
    case LoopWidth::Baseline:
        break;
    }
    return "Baseline";
}

// Noise, with stretches of the extremes so that sums clamp at both ends.
Bytes RandomBytes(std::size_t n, std::mt19937& random) {
    // The same generator state gives the same bytes, and each test seeds its generator with a
    // constant, so a failure repeats with the same samples.
    Bytes bytes(n);
    std::uniform_int_distribution<int> any(0, 255);
    int mode = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A new mode is drawn at byte 0 and every 97 bytes after it: 0 gives a stretch of 255, 1 a
        // stretch of 0, and 2 or 3 noise. As 97 is odd, the changes fall at different places
        // within a vector.
        if (i % 97 == 0)
            mode = any(random) % 4;
        bytes[i] = static_cast<BYTE>(mode == 0 ? 255 : mode == 1 ? 0 : any(random));
    }
    return bytes;
}

// Samples are unsigned with silence at 128, so the offsets from 128 are added and the total is
// clamped once, at the end. Sources 255, 255 and 0 give 128 + 127 + 127 - 128 = 254; clamping
// after each addition would give 127. With no sources the result is 128, silence.
BYTE ReferenceSum(const BYTE* const* sources, int count, std::size_t i) {
    int value = 128;
    for (int s = 0; s < count; ++s)
        value += sources[s][i] - 128;
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

TEST(MixerLoopWidths, TheMachinesBestIsInUseAndNarrowerOnesCanBeChosen) {
    // Unless the caller chose a width for the whole run.
    EXPECT_EQ(CurrentLoopWidth(), LoopWidthFor(std::getenv("WAVEMIX_LOOPS"), BestLoopWidth()));
    EXPECT_TRUE(SelectLoopWidth(LoopWidth::Baseline));
    EXPECT_EQ(CurrentLoopWidth(), LoopWidth::Baseline);
    EXPECT_TRUE(SelectLoopWidth(BestLoopWidth()));
    // Where Avx512 is the best width there is no wider one to refuse, so the refusal can only be
    // checked on other machines.
    if (BestLoopWidth() != LoopWidth::Avx512) {
        EXPECT_FALSE(SelectLoopWidth(LoopWidth::Avx512));
    }
    // Holds after a refusal too: a width the machine cannot run must leave the earlier choice in
    // place.
    EXPECT_EQ(CurrentLoopWidth(), BestLoopWidth());
}

// WAVEMIX_LOOPS names a width; the machine's best stands for none, one it does not know, and
// caps one it cannot run.
TEST(MixerLoopWidths, TheSettingNamesAWidthTheMachineRuns) {
    constexpr auto B = LoopWidth::Baseline, A2 = LoopWidth::Avx2, A5 = LoopWidth::Avx512;
    // The best width is an argument here, so the choice for every kind of machine is checked on
    // any one of them, without running a loop. Names match exactly: "AVX2" in capitals and "avx2 "
    // with a space count as unknown and give the best width.
    const struct {
        const char* setting;
        LoopWidth best, width;
    } cases[] = {
        {nullptr, A5, A5},  {"", A5, A5},       {"baseline", A5, B}, {"avx2", A5, A2},
        {"avx512", A5, A5}, {"avx512", A2, A2}, {"avx2", B, B},      {"baseline", B, B},
        {"AVX2", A5, A5},   {"avx2 ", A5, A5},  {"sse2", A2, A2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopWidthFor(c.setting, c.best), c.width)
            << (c.setting ? c.setting : "(unset)") << " on " << LoopWidthName(c.best);
}

TEST_P(MixerFastPath, MixSamplesEqualsThePlainClampedSum) {
    std::mt19937 random(1234);
    // The longest run, 4096 bytes, at the largest offset, 63, ends at byte 4159. That leaves at
    // least 64 guard bytes behind it in the destination, and keeps the sources' reads inside their
    // buffers.
    const std::size_t span = 4096 + 2 * kAlignments;
    std::vector<Bytes> pool;
    for (int s = 0; s < MIX_CHANNELS; ++s)
        pool.push_back(RandomBytes(span, random));
    Bytes dest(span);
    std::uniform_int_distribution<std::size_t> offset(0, kAlignments - 1);
    for (int count = 0; count <= MIX_CHANNELS; ++count) {
        for (std::size_t align = 0; align < kAlignments; ++align) {
            for (std::size_t n : kLengths) {
                const BYTE* sources[MIX_CHANNELS];
                // Every pointer is set although only the first count of them belong to the sum, so
                // a loop that takes one source too many gives a wrong sum rather than reading
                // through an unset pointer. The offsets are drawn anew for each run.
                for (int s = 0; s < MIX_CHANNELS; ++s)
                    sources[s] = pool[static_cast<std::size_t>(s)].data() + offset(random);
                std::fill(dest.begin(), dest.end(), kGuard);
                MixSamples(dest.data() + align, sources, count, static_cast<WORD>(n));
                // Past the run's end, no loop writes further than its widest vector.
                const std::size_t checked = std::min(span, align + n + kAlignments);
                for (std::size_t i = 0; i < checked; ++i) {
                    // With align 3 and n 15, bytes 3 to 17 must hold the sum of source bytes 0 to
                    // 14, while bytes 0 to 2 and 18 to 81 must still hold the guard. A length of 0
                    // leaves no byte inside, so nothing at all may be written.
                    const bool inside = i >= align && i < align + n;
                    const BYTE expected = inside ? ReferenceSum(sources, count, i - align) : kGuard;
                    ASSERT_EQ(dest[i], expected) << count << " sources, destination offset "
                                                 << align << ", " << n << " bytes, byte " << i;
                }
            }
        }
    }
}

// The places of the sources against the destination that the vector loops treat differently:
// all on one alignment, each on its own, the destination just past or just before a vector
// boundary, sources a page from the destination (the stores and the loads then agree in their low
// address bits), and one source summed twice (two channels playing the same wave together).
struct Placement {
    const char* name;
    // Byte offsets from the start of the destination buffer and of each source's own buffer. A
    // larger offset than those listed may need larger buffers in the test that uses them.
    std::size_t dest;
    std::size_t sources[MIX_CHANNELS];
};

const Placement kPlacements[] = {
    {"all aligned", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"all on byte 1", 1, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"destination aligned, sources not", 0, {1, 3, 7, 15, 31, 33, 63, 62}},
    {"sources aligned, destination not", 63, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"each on its own", 17, {0, 5, 10, 20, 40, 45, 50, 60}},
    {"around a 32-byte boundary", 31, {32, 33, 30, 1, 63, 0, 16, 48}},
    {"a page from the destination",
     64,
     {4096 + 64, 4096 + 65, 4096 + 96, 8192 + 64, 8192 + 63, 4096 + 128, 4096, 4096 + 32}},
    {"one source twice", 5, {9, 9, 2, 2, 9, 9, 2, 2}},
};

TEST_P(MixerFastPath, MixSamplesEqualsThePlainClampedSumWhereverTheBuffersLie) {
    std::mt19937 random(5678);
    // The furthest source starts at 8192 + 64 and is read for up to 4096 bytes, ending at 12352,
    // well within this size. The destination below needs less: its largest offset is 64, so the
    // longest run ends at 4160 of 4224 bytes.
    constexpr std::size_t kArea = 3 * 4096 + 4096 + 2 * kAlignments;
    std::vector<Bytes> pool;
    for (int s = 0; s < MIX_CHANNELS; ++s)
        pool.push_back(RandomBytes(kArea, random));
    Bytes dest(4096 + 2 * kAlignments);
    for (const Placement& p : kPlacements)
        for (int count = 2; count <= MIX_CHANNELS; ++count)
            for (std::size_t n : kLengths) {
                const BYTE* sources[MIX_CHANNELS];
                for (int s = 0; s < MIX_CHANNELS; ++s)
                    sources[s] = pool[static_cast<std::size_t>(s)].data() + p.sources[s];
                // "One source twice" means the very same bytes.
                if (p.sources[0] == p.sources[1])
                    for (int s = 1; s < MIX_CHANNELS; ++s)
                        if (p.sources[s] == p.sources[0])
                            sources[s] = sources[0];
                std::fill(dest.begin(), dest.end(), kGuard);
                MixSamples(dest.data() + p.dest, sources, count, static_cast<WORD>(n));
                // The whole destination is compared, not just the run and one vector past it, so a
                // stray write anywhere in the buffer shows.
                for (std::size_t i = 0; i < dest.size(); ++i) {
                    const bool inside = i >= p.dest && i < p.dest + n;
                    const BYTE expected =
                        inside ? ReferenceSum(sources, count, i - p.dest) : kGuard;
                    ASSERT_EQ(dest[i], expected)
                        << p.name << ", " << count << " sources, " << n << " bytes, byte " << i;
                }
            }
}

// Each conversion loop over its reference, at every alignment of input and output.
struct LoopCase {
    const char* name;
    // What counts as an item depends on the loop: a sample for narrowing, a mono frame for
    // doubling, a stereo frame for merging. With these sizes CheckLoop can size its buffers for
    // any of them; 4096 items from mono to stereo read 4096 bytes and write 8192.
    std::size_t inPerItem;  // input bytes per item counted
    std::size_t outPerItem; // output bytes per item
    // Both functions take output, input and item count in the same order, so CheckLoop can run
    // them on the same input and compare whole buffers.
    void (*fast)(BYTE*, const BYTE*, std::size_t);
    void (*reference)(BYTE*, const BYTE*, std::size_t);
};

void NarrowReference(BYTE* out, const BYTE* in, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        // The bytes are little-endian. The cast restores the sign, and the shift then keeps the
        // high byte, rounding down: bytes 0x34 0xFF are -204, which shifts to -1 and becomes 127,
        // while 255 shifts to 0 and becomes 128.
        const auto sample = static_cast<std::int16_t>(in[2 * k] | (in[2 * k + 1] << 8));
        out[k] = static_cast<BYTE>((sample >> 8) + 128);
    }
}
// Here n counts input samples, so the output takes 2 * n bytes, each sample going to left and
// right alike.
void DoubleReference(BYTE* out, const BYTE* in, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        out[2 * k] = out[2 * k + 1] = in[k];
}
// The sum is taken in int, so two loud samples do not wrap, and the half is dropped: 1 and 2 give
// 1. A vector average that rounds up would give 2, which is the kind of difference this reference
// is meant to show.
void MergeReference(BYTE* out, const BYTE* in, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = static_cast<BYTE>((in[2 * k] + in[2 * k + 1]) / 2);
}

void CheckLoop(const LoopCase& c, std::mt19937& random) {
    // Must be at least the largest entry of kLengths, because both buffers are sized from it.
    const std::size_t most = 4096;
    Bytes in = RandomBytes(most * c.inPerItem + kAlignments, random);
    Bytes out(most * c.outPerItem + 2 * kAlignments);
    Bytes expected(out.size());
    for (std::size_t inAlign = 0; inAlign < kAlignments; inAlign += 5) {
        for (std::size_t outAlign = 0; outAlign < kAlignments; ++outAlign) {
            for (std::size_t n : kLengths) {
                std::fill(out.begin(), out.end(), kGuard);
                std::fill(expected.begin(), expected.end(), kGuard);
                c.fast(out.data() + outAlign, in.data() + inAlign, n);
                c.reference(expected.data() + outAlign, in.data() + inAlign, n);
                // Both buffers began as guard bytes, so one comparison covers the converted run
                // and everything around it. A failure returns from this helper only; the calling
                // test goes on with its next loop.
                ASSERT_EQ(out, expected) << c.name << ": input offset " << inAlign
                                         << ", output offset " << outAlign << ", " << n;
            }
        }
    }
}

TEST_P(MixerFastPath, WidthAndChannelLoopsEqualThePlainArithmetic) {
    std::mt19937 random(99);
    const LoopCase cases[] = {
        {"16 to 8 bits", 2, 1, NarrowSamples, NarrowReference},
        {"mono to stereo", 1, 2, DoubleSamples, DoubleReference},
        {"stereo to mono", 2, 1, MergeChannels, MergeReference},
    };
    for (const LoopCase& c : cases)
        CheckLoop(c, random);
}

// The rate loops, for every group size and factor they take, both channel counts.
void AverageReference(BYTE* out, const BYTE* in, std::size_t frames, long r, int channels) {
    for (std::size_t j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c) {
            // The offsets from 128 are summed, not the raw bytes, so the division truncates
            // towards silence. Bytes 127 and 126 have offsets -1 and -2; their sum, -3, halves to
            // -1 and gives 127, where averaging the bytes themselves would give 126.
            long sum = 0;
            for (long g = 0; g < r; ++g)
                sum += in[(j * static_cast<std::size_t>(r) + static_cast<std::size_t>(g)) *
                              static_cast<std::size_t>(channels) +
                          static_cast<std::size_t>(c)] -
                       128;
            out[j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<BYTE>(sum / r + 128);
        }
}

// Each input frame yields k output frames, the first of them the frame itself. The frame after the
// last one counted is read as well, so the input must hold frames + 1 frames whenever frames is
// not 0.
void InterpolateReference(BYTE* out, const BYTE* in, std::size_t frames, long k, int channels) {
    const auto ch = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < ch; ++c) {
            const int current = in[i * ch + c];
            const int next = in[(i + 1) * ch + c];
            // The step is truncated towards zero before it is multiplied. From 10 to 20 with k = 4
            // it is 2, giving 10, 12, 14 and 16; the next group starts afresh at 20, so the error
            // does not build up.
            const int step = (next - current) / static_cast<int>(k);
            for (long j = 0; j < k; ++j)
                out[(i * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)) * ch + c] =
                    static_cast<BYTE>(current + static_cast<int>(j) * step);
        }
}

TEST_P(MixerFastPath, RateLoopsEqualThePlainArithmetic) {
    std::mt19937 random(7);
    const std::size_t frameCounts[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 1000};
    for (int channels = 1; channels <= 2; ++channels) {
        for (long ratio = 1; ratio <= 5; ++ratio) {
            // Room for the largest case of either loop: 1000 groups of 4 stereo frames for
            // averaging, and 1000 stereo frames plus the one read ahead for interpolation. The
            // output takes 1000 frames times factor 5 in stereo.
            Bytes in = RandomBytes((1000 + 1) * 5 * 2 + kAlignments, random);
            Bytes out(1000 * 5 * 2 + 2 * kAlignments), expected(out.size());
            for (std::size_t align = 0; align < kAlignments; align += 3) {
                for (std::size_t frames : frameCounts) {
                    const BYTE* source = in.data() + align;
                    // Averaging is tried for groups of up to 4 only, since a group of 5 is
                    // refused, while interpolation goes up to factor 5.
                    if (ratio <= 4) {
                        std::fill(out.begin(), out.end(), kGuard);
                        std::fill(expected.begin(), expected.end(), kGuard);
                        ASSERT_TRUE(
                            AverageGroups(out.data() + align, source, frames, ratio, channels));
                        AverageReference(expected.data() + align, source, frames, ratio, channels);
                        ASSERT_EQ(out, expected) << "average of " << ratio << ", " << channels
                                                 << " channels, " << frames << " frames";
                    }
                    // The average has just been written to these buffers, so both are filled again
                    // before the interpolation.
                    std::fill(out.begin(), out.end(), kGuard);
                    std::fill(expected.begin(), expected.end(), kGuard);
                    ASSERT_TRUE(
                        InterpolateGroups(out.data() + align, source, frames, ratio, channels));
                    InterpolateReference(expected.data() + align, source, frames, ratio, channels);
                    ASSERT_EQ(out, expected) << "factor " << ratio << ", " << channels
                                             << " channels, " << frames << " frames";
                }
            }
        }
    }
}

// 16-bit stereo to 8-bit mono at a fraction of the rate in one pass, against the width, channel
// and group loops' references one after the other.
void DownmixReference(BYTE* out, const BYTE* in, std::size_t frames, long r) {
    // The number of stereo input frames. For 2 output frames in groups of 4, n is 8: 32 input
    // bytes become 16 narrow samples, then 8 mono samples, then 2 averages. Each step rounds on
    // its own, and the single pass has to match that result, not one rounded once at the end.
    const std::size_t n = frames * static_cast<std::size_t>(r);
    Bytes narrow(2 * n), mono(n);
    NarrowReference(narrow.data(), in, 2 * n);
    MergeReference(mono.data(), narrow.data(), n);
    AverageReference(out, mono.data(), frames, r, 1);
}

TEST_P(MixerFastPath, OnePassDownmixEqualsTheThreeStepsOneAfterTheOther) {
    std::mt19937 random(8);
    const std::size_t frameCounts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 100, 1000};
    // 1000 output frames, groups of up to 4, and 4 bytes for each 16-bit stereo frame. A
    // kMaxDownmixGroup above 4 would need a larger input here.
    Bytes in = RandomBytes(1000 * 4 * 4 + kAlignments, random);
    Bytes out(1000 + 2 * kAlignments), expected(out.size());
    for (long r = 1; r <= kMaxDownmixGroup; ++r)
        for (std::size_t inAlign = 0; inAlign < kAlignments; inAlign += 3)
            for (std::size_t outAlign : {0, 1, 31, 63})
                for (std::size_t frames : frameCounts) {
                    std::fill(out.begin(), out.end(), kGuard);
                    std::fill(expected.begin(), expected.end(), kGuard);
                    ASSERT_TRUE(
                        DownmixGroups(out.data() + outAlign, in.data() + inAlign, frames, r));
                    DownmixReference(expected.data() + outAlign, in.data() + inAlign, frames, r);
                    ASSERT_EQ(out, expected)
                        << "group of " << r << ", input offset " << inAlign << ", output offset "
                        << outAlign << ", " << frames << " frames";
                }
}

TEST_P(MixerFastPath, RatesWithoutALoopOfTheirOwnAreLeftToTheCaller) {
    BYTE out[16] = {};
    const BYTE in[16] = {};
    // A false result tells the caller to do the work itself. Refused are a group of 5, three
    // channels, the factors 6 and 0, and downmix groups on either side of the accepted range.
    EXPECT_FALSE(AverageGroups(out, in, 1, 5, 1));
    EXPECT_FALSE(AverageGroups(out, in, 1, 2, 3));
    EXPECT_FALSE(InterpolateGroups(out, in, 1, 6, 2));
    EXPECT_FALSE(InterpolateGroups(out, in, 1, 0, 1));
    EXPECT_FALSE(DownmixGroups(out, in, 1, kMaxDownmixGroup + 1));
    EXPECT_FALSE(DownmixGroups(out, in, 1, 0));
    for (BYTE b : out)
        EXPECT_EQ(b, 0);
}

// The whole conversion, against the three steps written as plain per-frame loops.
// The converted bytes; false when a step that has work to do would have none left, which the
// conversion reports as a failed allocation.
bool ReferenceSteps(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source, Bytes& data) {
    // Equal formats skip every step, so the data keeps even an incomplete last frame here;
    // ReferenceConvert cuts that off afterwards.
    if (source.wf.nChannels == target.wf.nChannels &&
        source.wf.nSamplesPerSec == target.wf.nSamplesPerSec &&
        source.wBitsPerSample == target.wBitsPerSample)
        return true;
    // An odd last byte is dropped: 5 bytes give 2 samples. A single byte gives none, which counts
    // as failure.
    if (source.wBitsPerSample == 16) {
        Bytes out(data.size() / 2);
        if (out.empty())
            return false;
        NarrowReference(out.data(), data.data(), out.size());
        data = out;
    }
    const std::size_t sc = source.wf.nChannels, tc = target.wf.nChannels;
    if (sc != tc) {
        // An incomplete last frame is dropped: 3 bytes of stereo are 1 frame. The width step has
        // already run, so from here on a sample is one byte.
        const std::size_t frames = data.size() / sc;
        Bytes out(frames * tc);
        if (out.empty())
            return false;
        if (sc < tc)
            DoubleReference(out.data(), data.data(), frames);
        else
            MergeReference(out.data(), data.data(), frames);
        data = out;
    }
    const long sr = static_cast<long>(source.wf.nSamplesPerSec);
    const long tr = static_cast<long>(target.wf.nSamplesPerSec);
    if (sr == tr)
        return true;
    const std::size_t frames = data.size() / tc;
    Bytes out;
    if (sr < tr) {
        // Whole factors only, rounded down: 5000 to 11025 gives 2, and 8000 to 11025 gives 1,
        // which leaves the samples as they are.
        const auto k = static_cast<std::size_t>(tr / sr);
        out.resize(frames * k * tc);
        if (out.empty())
            return false;
        // The last frame has no successor to interpolate towards, so it is left out here and
        // repeated k times below. With 3 frames and k = 2, output frames 0 to 3 are interpolated,
        // and 4 and 5 are copies of input frame 2. The check for an empty output ensures that
        // frames is at least 1, so frames - 1 cannot wrap.
        InterpolateReference(out.data(), data.data(), frames - 1, static_cast<long>(k),
                             static_cast<int>(tc));
        for (std::size_t j = (frames - 1) * k; j < frames * k; ++j)
            std::memcpy(out.data() + j * tc, data.data() + (frames - 1) * tc, tc);
    } else {
        // The group size is rounded to the nearest whole number with halves of the target rate in
        // integers: 32000 to 11025 gives 37512 / 11025 = 3, and 16000 to 11025 gives 1. It is at
        // least 1, because sr is greater than tr here.
        const auto r = static_cast<std::size_t>((sr + tr / 2) / tr);
        const std::size_t m = frames / r;
        out.resize(m * tc);
        if (out.empty())
            return false;
        // The last whole group is not averaged; its first frame is copied instead. With 10 frames
        // and r = 3, m is 3: frames 0 to 5 give two averages, output frame 2 is input frame 6, and
        // frames 7 to 9 are not used. As the output is not empty, m - 1 cannot wrap.
        AverageReference(out.data(), data.data(), m - 1, static_cast<long>(r),
                         static_cast<int>(tc));
        std::memcpy(out.data() + (m - 1) * tc, data.data() + (m - 1) * r * tc, tc);
    }
    data = out;
    return true;
}

// The output holds whole frames only; none at all counts as a failed allocation too.
bool ReferenceConvert(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source, Bytes& data) {
    if (!ReferenceSteps(target, source, data))
        return false;
    // Matters when the formats are equal and no step ran: 5 bytes of stereo become 4, and a single
    // byte becomes none, so the conversion is expected to fail.
    data.resize(data.size() - data.size() % target.wf.nChannels);
    return !data.empty();
}

TEST_P(MixerFastPath, ConvertWaveEqualsThePlainStepsForEveryCommonFormat) {
    std::mt19937 random(4321);
    // The extremes go beyond the loops' own factors: 5000 to 44100 is a factor of 8, and 96000 to
    // 11025 a group of 9. ConvertWave must then get the same result without them.
    const DWORD sourceRates[] = {5000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    const DWORD targetRates[] = {11025, 22050, 44100};
    const std::size_t lengths[] = {1, 2, 3, 5, 40, 401, 4097};
    for (WORD bits : {8, 16})
        for (WORD channels : {1, 2})
            for (DWORD sourceRate : sourceRates)
                for (WORD targetChannels : {1, 2})
                    for (DWORD targetRate : targetRates)
                        for (std::size_t length : lengths) {
                            const PCMWAVEFORMAT source = Pcm(channels, sourceRate, bits);
                            const PCMWAVEFORMAT target = Pcm(targetChannels, targetRate, 8);
                            Bytes input = RandomBytes(length, random);
                            Bytes expected = input;
                            // The reference works on its own copy and decides beforehand whether
                            // ConvertWave must succeed or throw for this format and length.
                            const bool converts = ReferenceConvert(target, source, expected);
                            // The block passes to ConvertWave with the call: the test frees only
                            // the result, and nothing after a throw.
                            auto* data = static_cast<BYTE*>(MixGlobalAlloc(input.size(), false));
                            std::memcpy(data, input.data(), input.size());
                            // Goes in as the input's length and comes back as the length of the
                            // result.
                            LONG size = static_cast<LONG>(input.size());
                            const std::string what = std::to_string(bits) + " bits, " +
                                                     std::to_string(channels) + " channels, " +
                                                     std::to_string(sourceRate) + " Hz to " +
                                                     std::to_string(targetChannels) +
                                                     " channels at " + std::to_string(targetRate) +
                                                     " Hz, " + std::to_string(length) + " bytes";
                            if (!converts) {
                                EXPECT_THROW(ConvertWave(target, source, data, size), EWaveMixError)
                                    << what;
                                continue;
                            }
                            BYTE* result = nullptr;
                            ASSERT_NO_THROW(result = ConvertWave(target, source, data, size))
                                << what;
                            // Asserted before the bytes are compared, because the comparison reads
                            // expected.size() bytes from the result.
                            ASSERT_EQ(static_cast<std::size_t>(size), expected.size()) << what;
                            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), result))
                                << what;
                            MixGlobalFree(result);
                        }
}

// Widths() is evaluated when the tests are registered, so a width the machine cannot run has no
// tests at all instead of failing ones.
INSTANTIATE_TEST_SUITE_P(EveryWidth, MixerFastPath, testing::ValuesIn(Widths()), WidthName);

} // namespace
