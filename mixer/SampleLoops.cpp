#include "mixer/SampleLoops.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace wavemix {

namespace {

// Every loop below but the wide summing ones is written once, as plain code the compiler
// vectorises: fixed-size chunks (so that no loop needs a scalar remainder inside it, which -O2
// refuses to vectorise) over restrict-qualified pointers (so that it needs no run-time alias
// checks either), then a plain loop for what is left. The bodies are inlined into one function
// per width.
constexpr std::size_t kChunk = 64;      // bytes of a summing chunk
constexpr std::size_t kSmallChunk = 16; // bytes of a chunk of a short run
constexpr std::size_t kFrameChunk = 32; // frames of a conversion chunk

#define SOURCE_PARAMS                                                                              \
    const BYTE* __restrict s0, const BYTE* __restrict s1, const BYTE* __restrict s2,               \
        const BYTE* __restrict s3, const BYTE* __restrict s4, const BYTE* __restrict s5,           \
        const BYTE* __restrict s6, const BYTE* __restrict s7

// Sources 0 to N - 1 at byte i, summed around silence and clamped. The sum of at most eight
// bytes stays within 16 bits, which lets the compiler work on twice the bytes per vector.
template <int N> [[gnu::always_inline]] inline BYTE SumAt(SOURCE_PARAMS, std::size_t i) {
    int v = s0[i] + s1[i];
    if constexpr (N > 2)
        v += s2[i];
    if constexpr (N > 3)
        v += s3[i];
    if constexpr (N > 4)
        v += s4[i];
    if constexpr (N > 5)
        v += s5[i];
    if constexpr (N > 6)
        v += s6[i];
    if constexpr (N > 7)
        v += s7[i];
    v -= 128 * (N - 1);
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <int N, std::size_t Chunk>
[[gnu::always_inline]] inline void SumChunk(BYTE* __restrict d, SOURCE_PARAMS, std::size_t i) {
    for (std::size_t j = i; j < i + Chunk; ++j)
        d[j] = SumAt<N>(s0, s1, s2, s3, s4, s5, s6, s7, j);
}

// Runs are cut wherever a play starts, ends or wraps, so many are short or end in a partial
// chunk: a run of at least one chunk ends with a chunk that overlaps the one before it (the
// bytes written twice get the same value), a shorter one goes in small chunks.
template <int N>
[[gnu::always_inline]] inline void SumBody(BYTE* __restrict d, SOURCE_PARAMS, std::size_t n) {
    std::size_t i = 0;
    for (; i + kChunk <= n; i += kChunk)
        SumChunk<N, kChunk>(d, s0, s1, s2, s3, s4, s5, s6, s7, i);
    if (i == n)
        return;
    if (n >= kChunk) {
        SumChunk<N, kChunk>(d, s0, s1, s2, s3, s4, s5, s6, s7, n - kChunk);
        return;
    }
    for (; i + kSmallChunk <= n; i += kSmallChunk)
        SumChunk<N, kSmallChunk>(d, s0, s1, s2, s3, s4, s5, s6, s7, i);
    for (; i < n; ++i)
        d[i] = SumAt<N>(s0, s1, s2, s3, s4, s5, s6, s7, i);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMEKO_WIDE_LOOPS 1
#else
#define LUMEKO_WIDE_LOOPS 0
#endif

#if LUMEKO_WIDE_LOOPS
// The summing loops of the wide widths, written with the vector instructions themselves: the
// compiler's own vectorisation of SumAt loads every source twice and widens across lanes, then
// clamps with min and max. Here each source is loaded once and widened within its 128-bit lanes
// (bytes 0-7 and 8-15 of each lane), the sum starts from the bias -128 * (N - 1) so that it
// needs no subtraction per source, and one saturating pack both clamps to 0..255 and puts the
// two halves of each lane back in their order. The sums stay within -896..1144, so 16-bit lanes
// hold them exactly and the bytes are those of SumAt.
//
// The AVX-512 loop widens each source against zero and adds it: 8 loads, 17 shuffles, 16 adds
// and a store per 64 bytes of 8 sources. The AVX2 loop, whose shuffles are the narrower
// bottleneck, widens two sources at once against each other and adds each pair with one
// multiply-add: 9 shuffles, 8 multiply-adds and 8 adds per 32 bytes, about a fifth faster on
// this kind of processor (AMD Zen 4), where the same pairing made the AVX-512 loop slower.
#define LUMEKO_AVX2 gnu::target("avx2")
#define LUMEKO_AVX512 gnu::target("avx512f,avx512bw,avx512vl")

// One source into the sums of the low and high halves of its 128-bit lanes.
[[gnu::always_inline, LUMEKO_AVX512]] inline void AddSource512(__m512i& lo, __m512i& hi,
                                                               const BYTE* source) {
    const __m512i v = _mm512_loadu_si512(source);
    lo = _mm512_add_epi16(lo, _mm512_unpacklo_epi8(v, _mm512_setzero_si512()));
    hi = _mm512_add_epi16(hi, _mm512_unpackhi_epi8(v, _mm512_setzero_si512()));
}

template <int N, std::size_t... K>
[[gnu::always_inline, LUMEKO_AVX512]] inline void
SumVector512(BYTE* d, const BYTE* const* s, std::size_t i, std::index_sequence<K...>) {
    __m512i lo = _mm512_set1_epi16(static_cast<short>(-128 * (N - 1)));
    __m512i hi = lo;
    (AddSource512(lo, hi, s[K] + i), ...);
    _mm512_storeu_si512(d + i, _mm512_packus_epi16(lo, hi));
}

// Two sources into the sums of the low and high halves of their 128-bit lanes: their bytes
// interleaved by one unpack per half, then each pair added into a 16-bit lane by a multiply-add
// with weights of 1. An odd source out is paired with zeros.
[[gnu::always_inline, LUMEKO_AVX2]] inline void AddPair256(__m256i& lo, __m256i& hi, __m256i a,
                                                           __m256i b) {
    const __m256i ones = _mm256_set1_epi8(1);
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), ones));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), ones));
}

template <int N, std::size_t K>
[[gnu::always_inline, LUMEKO_AVX2]] inline __m256i Source256(const BYTE* const* s, std::size_t i) {
    if constexpr (K < N)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[K] + i));
    else
        return _mm256_setzero_si256();
}

template <int N, std::size_t... P>
[[gnu::always_inline, LUMEKO_AVX2]] inline void
SumVector256(BYTE* d, const BYTE* const* s, std::size_t i, std::index_sequence<P...>) {
    __m256i lo = _mm256_set1_epi16(static_cast<short>(-128 * (N - 1)));
    __m256i hi = lo;
    (AddPair256(lo, hi, Source256<N, 2 * P>(s, i), Source256<N, 2 * P + 1>(s, i)), ...);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
}

// Whole vectors, then one that overlaps the one before it (its bytes get the same values);
// a run shorter than one vector goes through the plain code.
#define DEFINE_WIDE_SUM(Name, Vector, Bytes, Count, ATTRIBUTE)                                     \
    template <int N>                                                                               \
    [[gnu::always_inline, ATTRIBUTE]] inline void Name(BYTE* __restrict d, SOURCE_PARAMS,          \
                                                       std::size_t n) {                            \
        if (n < (Bytes)) {                                                                         \
            SumBody<N>(d, s0, s1, s2, s3, s4, s5, s6, s7, n);                                      \
            return;                                                                                \
        }                                                                                          \
        const BYTE* const s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};                                 \
        std::size_t i = 0;                                                                         \
        for (; i + (Bytes) <= n; i += (Bytes))                                                     \
            Vector<N>(d, s, i, std::make_index_sequence<(Count)>());                               \
        if (i < n)                                                                                 \
            Vector<N>(d, s, n - (Bytes), std::make_index_sequence<(Count)>());                     \
    }
DEFINE_WIDE_SUM(SumBody256, SumVector256, 32, (N + 1) / 2, LUMEKO_AVX2)
DEFINE_WIDE_SUM(SumBody512, SumVector512, 64, N, LUMEKO_AVX512)
#undef DEFINE_WIDE_SUM
#endif

// (s >> 8) + 128 of a little-endian 16-bit sample s is its high byte with the top bit inverted.
// Read as one 16-bit word on a little-endian machine, the loop works on whole words instead of
// taking the bytes apart and putting them together again.
[[gnu::always_inline]] inline BYTE NarrowAt(const BYTE* __restrict in, std::size_t k) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t word;
        std::memcpy(&word, in + 2 * k, sizeof word);
        return static_cast<BYTE>((word >> 8) ^ 0x80);
    } else {
        const auto sample = static_cast<std::int16_t>(in[2 * k] | (in[2 * k + 1] << 8));
        return static_cast<BYTE>((sample >> 8) + 128);
    }
}

[[gnu::always_inline]] inline void NarrowBody(BYTE* __restrict out, const BYTE* __restrict in,
                                              std::size_t n) {
    std::size_t k = 0;
    for (; k + kChunk <= n; k += kChunk)
        for (std::size_t j = k; j < k + kChunk; ++j)
            out[j] = NarrowAt(in, j);
    for (; k < n; ++k)
        out[k] = NarrowAt(in, k);
}

[[gnu::always_inline]] inline void DoubleBody(BYTE* __restrict out, const BYTE* __restrict in,
                                              std::size_t n) {
    std::size_t k = 0;
    for (; k + kChunk <= n; k += kChunk)
        for (std::size_t j = k; j < k + kChunk; ++j) {
            out[2 * j] = in[j];
            out[2 * j + 1] = in[j];
        }
    for (; k < n; ++k) {
        out[2 * k] = in[k];
        out[2 * k + 1] = in[k];
    }
}

// The two samples of a stereo frame, read as one 16-bit word on a little-endian machine for the
// same reason as above.
[[gnu::always_inline]] inline BYTE MergeAt(const BYTE* __restrict in, std::size_t k) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t word;
        std::memcpy(&word, in + 2 * k, sizeof word);
        return static_cast<BYTE>(((word & 0xFF) + (word >> 8)) / 2);
    } else {
        return static_cast<BYTE>((in[2 * k] + in[2 * k + 1]) / 2);
    }
}

[[gnu::always_inline]] inline void MergeBody(BYTE* __restrict out, const BYTE* __restrict in,
                                             std::size_t n) {
    std::size_t k = 0;
    for (; k + kChunk <= n; k += kChunk)
        for (std::size_t j = k; j < k + kChunk; ++j)
            out[j] = MergeAt(in, j);
    for (; k < n; ++k)
        out[k] = MergeAt(in, k);
}

// One output frame from R source frames of C channels; the division by a constant becomes
// shifts and multiplies, and truncation toward zero rounds the average toward silence. The
// group is summed by a fold rather than a loop, so that nothing is left to unroll.
template <int R, int C, std::size_t... G>
[[gnu::always_inline]] inline int GroupSum(const BYTE* __restrict in, std::size_t first,
                                           std::index_sequence<G...>) {
    return ((in[first + G * C] - 128) + ...);
}

// A group of R frames of C channels that fills a 16-, 32- or 64-bit word, read as one word on a
// little-endian machine: the loop then works on whole words instead of gathering every byte.
template <std::size_t Bytes> struct GroupWordOf {};
template <> struct GroupWordOf<2> { using type = std::uint16_t; };
template <> struct GroupWordOf<4> { using type = std::uint32_t; };
template <> struct GroupWordOf<8> { using type = std::uint64_t; };

template <int R, int C>
constexpr bool kWordGroups = std::endian::native == std::endian::little &&
                             (R * C == 2 || R * C == 4 || R * C == 8);

template <int R, int C, class Word, std::size_t... G>
[[gnu::always_inline]] inline int WordGroupSum(Word word, int c, std::index_sequence<G...>) {
    return ((static_cast<int>((word >> (8 * (G * C + static_cast<std::size_t>(c)))) & 0xFF) - 128) +
            ...);
}

template <int R, int C>
[[gnu::always_inline]] inline void AverageAt(BYTE* __restrict out, const BYTE* __restrict in,
                                             std::size_t j) {
    const std::size_t first = j * R * C;
    int left = 0;
    int right = 0;
    if constexpr (kWordGroups<R, C>) {
        typename GroupWordOf<R * C>::type word;
        std::memcpy(&word, in + first, sizeof word);
        left = WordGroupSum<R, C>(word, 0, std::make_index_sequence<R>());
        if constexpr (C == 2)
            right = WordGroupSum<R, C>(word, 1, std::make_index_sequence<R>());
    } else {
        left = GroupSum<R, C>(in, first, std::make_index_sequence<R>());
        if constexpr (C == 2)
            right = GroupSum<R, C>(in, first + 1, std::make_index_sequence<R>());
    }
    out[j * C] = static_cast<BYTE>(left / R + 128);
    if constexpr (C == 2)
        out[j * C + 1] = static_cast<BYTE>(right / R + 128);
}

template <int R, int C>
[[gnu::always_inline]] inline void AverageBody(BYTE* __restrict out, const BYTE* __restrict in,
                                               std::size_t frames) {
    std::size_t j = 0;
    for (; j + kFrameChunk <= frames; j += kFrameChunk)
        for (std::size_t f = j; f < j + kFrameChunk; ++f)
            AverageAt<R, C>(out, in, f);
    for (; j < frames; ++j)
        AverageAt<R, C>(out, in, j);
}

// 16-bit stereo to 8-bit mono at 1/R of the rate, in one pass: each output frame from R source
// frames, exactly as the width, channel and rate steps one after the other would make it. The
// narrowed sample is the high byte with its top bit inverted, the mono one the two's average
// rounded down, the group's average taken around 128 and truncated toward it.
[[gnu::always_inline]] inline int MonoAt(const BYTE* __restrict in, std::size_t frame) {
    std::uint32_t word;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, in + 4 * frame, sizeof word);
    } else {
        word = static_cast<std::uint32_t>(in[4 * frame]) | (in[4 * frame + 1] << 8) |
               (in[4 * frame + 2] << 16) | (static_cast<std::uint32_t>(in[4 * frame + 3]) << 24);
    }
    const int left = static_cast<int>(((word >> 8) & 0xFF) ^ 0x80);
    const int right = static_cast<int>((word >> 24) ^ 0x80);
    return (left + right) / 2;
}

template <int R, std::size_t... G>
[[gnu::always_inline]] inline void DownmixAt(BYTE* __restrict out, const BYTE* __restrict in,
                                             std::size_t j, std::index_sequence<G...>) {
    const int sum = ((MonoAt(in, j * R + G) - 128) + ...);
    out[j] = static_cast<BYTE>(sum / R + 128);
}

template <int R>
[[gnu::always_inline]] inline void DownmixBody(BYTE* __restrict out, const BYTE* __restrict in,
                                               std::size_t frames) {
    std::size_t j = 0;
    for (; j + kFrameChunk <= frames; j += kFrameChunk)
        for (std::size_t f = j; f < j + kFrameChunk; ++f)
            DownmixAt<R>(out, in, f, std::make_index_sequence<R>());
    for (; j < frames; ++j)
        DownmixAt<R>(out, in, j, std::make_index_sequence<R>());
}

#if LUMEKO_WIDE_LOOPS
// The one-pass loops of the commonest group, 4 (44100 Hz into 11025 Hz), written with the vector
// instructions themselves: each 16-byte lane of the input is one group. A sample's high byte
// read as signed is its narrowed value less 128, so a multiply-add of the input as signed bytes
// by the weights 0, 1 takes out the high bytes around silence, a second adds left and right,
// and a shift right halves them, rounding down as the channel step does. Two rounds of a
// saturating pack (which never saturates here) and a multiply-add by 1 add up each lane's four
// frames, and the sum divided by 4, truncated toward zero, is the group's average less 128.

// All sixteen 32-bit lanes. GCC 12 builds the plain forms of some instructions below from an
// "undefined" operand that its own warning then takes for an uninitialised one; the forms with
// a mask of every lane are the same instructions without it.
constexpr __mmask16 kAll16 = 0xFFFF;

// The mono samples less 128 of 16 frames, in 32-bit lanes.
[[gnu::always_inline, LUMEKO_AVX512]] inline __m512i MonoFrames512(const BYTE* in) {
    const __m512i high = _mm512_maddubs_epi16(_mm512_set1_epi16(0x0100), _mm512_loadu_si512(in));
    const __m512i sum = _mm512_madd_epi16(high, _mm512_set1_epi16(1));
    return _mm512_maskz_srai_epi32(kAll16, sum, 1);
}

// Adjacent 32-bit lanes of a and b added, a's then b's within each 128-bit lane.
[[gnu::always_inline, LUMEKO_AVX512]] inline __m512i AddPairs512(__m512i a, __m512i b) {
    return _mm512_madd_epi16(_mm512_packs_epi32(a, b), _mm512_set1_epi16(1));
}

// 16 output samples from 256 input bytes: vectors A to D of 4 groups each.
[[gnu::always_inline, LUMEKO_AVX512]] inline void Downmix4Vector512(BYTE* out, const BYTE* in) {
    const __m512i sums = AddPairs512(AddPairs512(MonoFrames512(in), MonoFrames512(in + 64)),
                                     AddPairs512(MonoFrames512(in + 128), MonoFrames512(in + 192)));
    const __m512i rounding =
        _mm512_and_si512(_mm512_maskz_srai_epi32(kAll16, sums, 31), _mm512_set1_epi32(3));
    const __m512i averages = _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(sums, rounding), 2);
    // 32-bit lane 4l + p holds group 4p + l; the shuffle transposes them, the XOR adds 128.
    const __m128i bytes = _mm512_maskz_cvtepi32_epi8(kAll16, averages);
    const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_xor_si128(_mm_shuffle_epi8(bytes, order), _mm_set1_epi8(-128)));
}

[[gnu::always_inline, LUMEKO_AVX2]] inline __m256i MonoFrames256(const BYTE* in) {
    const __m256i high = _mm256_maddubs_epi16(
        _mm256_set1_epi16(0x0100), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    return _mm256_srai_epi32(_mm256_madd_epi16(high, _mm256_set1_epi16(1)), 1);
}

[[gnu::always_inline, LUMEKO_AVX2]] inline __m256i AddPairs256(__m256i a, __m256i b) {
    return _mm256_madd_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(1));
}

// 8 output samples from 128 input bytes: vectors A to D of 2 groups each.
[[gnu::always_inline, LUMEKO_AVX2]] inline void Downmix4Vector256(BYTE* out, const BYTE* in) {
    const __m256i sums = AddPairs256(AddPairs256(MonoFrames256(in), MonoFrames256(in + 32)),
                                     AddPairs256(MonoFrames256(in + 64), MonoFrames256(in + 96)));
    const __m256i rounding = _mm256_and_si256(_mm256_srai_epi32(sums, 31), _mm256_set1_epi32(3));
    const __m256i averages = _mm256_srai_epi32(_mm256_add_epi32(sums, rounding), 2);
    // 32-bit lane 4l + p holds group 2p + l: the low byte of each, lane 0's then lane 1's
    // interleaved, are groups 0 to 7 in order; the XOR adds 128.
    const __m256i low = _mm256_shuffle_epi8(
        averages, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                   4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m128i bytes =
        _mm_unpacklo_epi8(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_xor_si128(bytes, _mm_set1_epi8(-128)));
}

#define DEFINE_WIDE_DOWNMIX4(Name, Vector, Outputs, ATTRIBUTE)                                     \
    [[gnu::always_inline, ATTRIBUTE]] inline void Name(                                            \
        BYTE* __restrict out, const BYTE* __restrict in, std::size_t frames) {                     \
        std::size_t j = 0;                                                                         \
        for (; j + (Outputs) <= frames; j += (Outputs))                                            \
            Vector(out + j, in + 16 * j);                                                          \
        DownmixBody<4>(out + j, in + 16 * j, frames - j);                                          \
    }
DEFINE_WIDE_DOWNMIX4(Downmix4Body256, Downmix4Vector256, 8, LUMEKO_AVX2)
DEFINE_WIDE_DOWNMIX4(Downmix4Body512, Downmix4Vector512, 16, LUMEKO_AVX512)
#undef DEFINE_WIDE_DOWNMIX4
#endif

// Output frames i * K .. i * K + K - 1 on the line from source frame i towards frame i + 1,
// written by a fold so that nothing is left to unroll.
template <int K, int C, std::size_t... J>
[[gnu::always_inline]] inline void LineAt(BYTE* __restrict out, const BYTE* __restrict in,
                                          std::size_t i, std::size_t c, std::index_sequence<J...>) {
    const int current = in[i * C + c];
    const int next = in[(i + 1) * C + c];
    const int step = (next - current) / K; // truncated toward zero
    ((out[(i * K + J) * C + c] = static_cast<BYTE>(current + static_cast<int>(J) * step)), ...);
}

template <int K, int C>
[[gnu::always_inline]] inline void InterpolateAt(BYTE* __restrict out, const BYTE* __restrict in,
                                                 std::size_t i) {
    LineAt<K, C>(out, in, i, 0, std::make_index_sequence<K>());
    if constexpr (C == 2)
        LineAt<K, C>(out, in, i, 1, std::make_index_sequence<K>());
}

template <int K, int C>
[[gnu::always_inline]] inline void InterpolateBody(BYTE* __restrict out, const BYTE* __restrict in,
                                                   std::size_t frames) {
    std::size_t i = 0;
    for (; i + kFrameChunk <= frames; i += kFrameChunk)
        for (std::size_t f = i; f < i + kFrameChunk; ++f)
            InterpolateAt<K, C>(out, in, f);
    for (; i < frames; ++i)
        InterpolateAt<K, C>(out, in, i);
}

using SumLoop = void (*)(BYTE*, const BYTE*, const BYTE*, const BYTE*, const BYTE*, const BYTE*,
                         const BYTE*, const BYTE*, const BYTE*, std::size_t);
using ByteLoop = void (*)(BYTE*, const BYTE*, std::size_t);

// The rate loops cover the whole-number ratios that common source rates give (8000, 11025,
// 16000, 22050, 32000, 44100 and 48000 Hz into the three output rates).
constexpr int kMaxGroup = 4;
constexpr int kMaxFactor = 5;

struct LoopTable {
    SumLoop sum[9];
    ByteLoop narrow;
    ByteLoop doubleUp;
    ByteLoop merge;
    ByteLoop average[2][kMaxGroup + 1];      // [channels - 1][group size]
    ByteLoop interpolate[2][kMaxFactor + 1]; // [channels - 1][factor]
    ByteLoop downmix[kMaxDownmixGroup + 1];  // [group size]
};

// One set of loops per width: the same bodies, compiled for the width's instruction set.
#define DEFINE_LOOPS(Space, ATTRIBUTES, SUM_BODY, DOWNMIX4_BODY)                                   \
    namespace Space {                                                                              \
    template <int N> ATTRIBUTES void Sum(BYTE* __restrict d, SOURCE_PARAMS, std::size_t n) {       \
        SUM_BODY<N>(d, s0, s1, s2, s3, s4, s5, s6, s7, n);                                         \
    }                                                                                              \
    ATTRIBUTES void Narrow(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {       \
        NarrowBody(out, in, n);                                                                    \
    }                                                                                              \
    ATTRIBUTES void DoubleUp(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {     \
        DoubleBody(out, in, n);                                                                    \
    }                                                                                              \
    ATTRIBUTES void Merge(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {        \
        MergeBody(out, in, n);                                                                     \
    }                                                                                              \
    template <int R, int C>                                                                        \
    ATTRIBUTES void Average(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {      \
        AverageBody<R, C>(out, in, n);                                                             \
    }                                                                                              \
    template <int R>                                                                               \
    ATTRIBUTES void Downmix(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {      \
        if constexpr (R == 4)                                                                      \
            DOWNMIX4_BODY(out, in, n);                                                             \
        else                                                                                       \
            DownmixBody<R>(out, in, n);                                                            \
    }                                                                                              \
    template <int K, int C>                                                                        \
    ATTRIBUTES void Interpolate(BYTE* __restrict out, const BYTE* __restrict in, std::size_t n) {  \
        InterpolateBody<K, C>(out, in, n);                                                         \
    }                                                                                              \
    const LoopTable kLoops = {                                                                     \
        {nullptr, nullptr, Sum<2>, Sum<3>, Sum<4>, Sum<5>, Sum<6>, Sum<7>, Sum<8>},                \
        Narrow,                                                                                    \
        DoubleUp,                                                                                  \
        Merge,                                                                                     \
        {{nullptr, Average<1, 1>, Average<2, 1>, Average<3, 1>, Average<4, 1>},                    \
         {nullptr, Average<1, 2>, Average<2, 2>, Average<3, 2>, Average<4, 2>}},                   \
        {{nullptr, Interpolate<1, 1>, Interpolate<2, 1>, Interpolate<3, 1>, Interpolate<4, 1>,     \
          Interpolate<5, 1>},                                                                      \
         {nullptr, Interpolate<1, 2>, Interpolate<2, 2>, Interpolate<3, 2>, Interpolate<4, 2>,     \
          Interpolate<5, 2>}},                                                                     \
        {nullptr, Downmix<1>, Downmix<2>, Downmix<3>, Downmix<4>},                                 \
    };                                                                                             \
    }

DEFINE_LOOPS(baseline, __attribute__((noinline)), SumBody, DownmixBody<4>)
#if LUMEKO_WIDE_LOOPS
DEFINE_LOOPS(avx2, __attribute__((noinline, target("avx2"))), SumBody256, Downmix4Body256)
DEFINE_LOOPS(avx512, __attribute__((noinline, target("avx512f,avx512bw,avx512vl"))), SumBody512,
             Downmix4Body512)
#undef LUMEKO_AVX2
#undef LUMEKO_AVX512
#endif

#undef DEFINE_LOOPS
#undef SOURCE_PARAMS

const LoopTable& TableOf(LoopWidth width) {
#if LUMEKO_WIDE_LOOPS
    if (width == LoopWidth::Avx512)
        return avx512::kLoops;
    if (width == LoopWidth::Avx2)
        return avx2::kLoops;
#endif
    (void)width;
    return baseline::kLoops;
}

LoopWidth Detect() {
#if LUMEKO_WIDE_LOOPS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        return LoopWidth::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return LoopWidth::Avx2;
#endif
    return LoopWidth::Baseline;
}

std::atomic<int> selected{-1}; // -1: not chosen yet

LoopWidth Current() {
    int width = selected.load(std::memory_order_relaxed);
    if (width < 0) {
        // For bug reports and tests: the same bytes at every width, at another speed.
        width = static_cast<int>(LoopWidthFor(std::getenv("WAVEMIX_LOOPS"), BestLoopWidth()));
        selected.store(width, std::memory_order_relaxed);
    }
    return static_cast<LoopWidth>(width);
}

const LoopTable& Loops() {
    return TableOf(Current());
}

} // namespace

LoopWidth BestLoopWidth() {
    static const LoopWidth best = Detect();
    return best;
}

LoopWidth CurrentLoopWidth() {
    return Current();
}

LoopWidth LoopWidthFor(const char* setting, LoopWidth best) {
    if (setting == nullptr)
        return best;
    const std::string_view name(setting);
    LoopWidth asked = best;
    if (name == "baseline")
        asked = LoopWidth::Baseline;
    else if (name == "avx2")
        asked = LoopWidth::Avx2;
    else if (name == "avx512")
        asked = LoopWidth::Avx512;
    return static_cast<int>(asked) < static_cast<int>(best) ? asked : best;
}

bool SelectLoopWidth(LoopWidth width) {
    if (static_cast<int>(width) > static_cast<int>(BestLoopWidth()))
        return false;
    selected.store(static_cast<int>(width), std::memory_order_relaxed);
    return true;
}

const char* LoopWidthName(LoopWidth width) {
    switch (width) {
    case LoopWidth::Avx512:
        return "AVX-512";
    case LoopWidth::Avx2:
        return "AVX2";
    case LoopWidth::Baseline:
        break;
    }
    return "baseline x86-64";
}

void SumSamples(BYTE* dest, const BYTE* const* sources, int count, std::size_t n) {
    if (count <= 0) {
        std::memset(dest, 128, n);
        return;
    }
    if (count == 1) {
        std::memcpy(dest, sources[0], n);
        return;
    }
    if (count > 8) {
        // Never asked for (a run has at most one source per channel), but summed all the same.
        for (std::size_t i = 0; i < n; ++i) {
            int v = 128;
            for (int k = 0; k < count; ++k)
                v += sources[k][i] - 128;
            dest[i] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        return;
    }
    const BYTE* s[8];
    for (int k = 0; k < 8; ++k)
        s[k] = sources[k < count ? k : 0]; // unused slots are never read
    Loops().sum[count](dest, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], n);
}

void NarrowSamples(BYTE* out, const BYTE* in, std::size_t samples) {
    Loops().narrow(out, in, samples);
}

void DoubleSamples(BYTE* out, const BYTE* in, std::size_t frames) {
    Loops().doubleUp(out, in, frames);
}

void MergeChannels(BYTE* out, const BYTE* in, std::size_t frames) {
    Loops().merge(out, in, frames);
}

bool AverageGroups(BYTE* out, const BYTE* in, std::size_t frames, long groupSize, int channels) {
    if (channels < 1 || channels > 2 || groupSize < 1 || groupSize > kMaxGroup)
        return false;
    Loops().average[channels - 1][groupSize](out, in, frames);
    return true;
}

bool InterpolateGroups(BYTE* out, const BYTE* in, std::size_t frames, long factor, int channels) {
    if (channels < 1 || channels > 2 || factor < 1 || factor > kMaxFactor)
        return false;
    Loops().interpolate[channels - 1][factor](out, in, frames);
    return true;
}

bool DownmixGroups(BYTE* out, const BYTE* in, std::size_t frames, long groupSize) {
    if (groupSize < 1 || groupSize > kMaxDownmixGroup)
        return false;
    Loops().downmix[groupSize](out, in, frames);
    return true;
}

} // namespace wavemix
