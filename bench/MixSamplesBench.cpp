// Summing one block of samples: the mixer's MixSamples against SDL2 mixing the same sources one
// by one into a silenced block (as SDL's mixer library does), and against what the machine can
// do at best with the same bytes: copy them (one source), fill (none), only read them (eight),
// read them and write one block (eight, as the mixer must).
#include "mixer/Mixing.h"
#include "mixer/SampleLoops.h"
#include "tests/support/ManualSession.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kBlock = BLOCK_DATA_SIZE;
constexpr std::size_t kPage = 4096;

// Eight sources cut from noise at unrelated offsets, as positions inside waves fall, and a
// destination at the start of an output block's data area, all at fixed places in one
// page-aligned area. Where a heap put them, the figures moved with which benchmarks were built
// and run: a store and a later load whose addresses agree in their low 12 bits look alike to
// the processor, which then holds the load back, so the distance of the destination from each
// source within a page (here 1562 to 2045 bytes, far from the loads just ahead of the stores)
// decides as much as the loop does.
struct Blocks {
    static constexpr std::size_t kSourceSpan = 2 * kPage; // a source and room behind it
    static constexpr std::size_t kDestAt = MIX_CHANNELS * kSourceSpan + kPage / 2;
    static constexpr std::size_t kSize = kDestAt + kBlock + kPage;

    std::unique_ptr<BYTE, decltype(&std::free)> area{
        static_cast<BYTE*>(std::aligned_alloc(kPage, kSize)), &std::free};
    BYTE* dest = area.get() + kDestAt;
    const BYTE* sources[MIX_CHANNELS];
    Blocks() {
        const std::vector<BYTE> noise = Noise(MIX_CHANNELS * kBlock, 7);
        std::memset(area.get(), SILENCE, kSize);
        for (int s = 0; s < MIX_CHANNELS; ++s) {
            BYTE* source = area.get() + static_cast<std::size_t>(s) * kSourceSpan + 69 * s + 3;
            std::memcpy(source, noise.data() + static_cast<std::size_t>(s) * kBlock, kBlock);
            sources[s] = source;
        }
    }
};

Blocks& Data() {
    static Blocks blocks;
    return blocks;
}

void BM_MixSamples(benchmark::State& state) {
    Blocks& b = Data();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MixSamples(b.dest, b.sources, count, kBlock);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_MixSamples)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The same at each loop width the machine runs, the baseline x86-64 one included: what the
// choice made at run time is worth, and what a machine without wide vectors gets.
void BM_MixSamplesAtWidth(benchmark::State& state) {
    const auto width = static_cast<LoopWidth>(state.range(0));
    if (!SelectLoopWidth(width)) {
        state.SkipWithError("this machine does not run loops of that width");
        return;
    }
    state.SetLabel(LoopWidthName(width));
    Blocks& b = Data();
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        MixSamples(b.dest, b.sources, count, kBlock);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    SelectLoopWidth(BestLoopWidth());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_MixSamplesAtWidth)->ArgNames({"width", "sources"})->ArgsProduct({{0, 1, 2}, {2, 8}});

// SDL's mixer library silences the stream, then mixes every playing chunk into it in turn.
void BM_SDL_MixAudioFormat(benchmark::State& state) {
    Blocks& b = Data();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::memset(b.dest, SILENCE, kBlock);
        for (int s = 0; s < count; ++s)
            SDL_MixAudioFormat(b.dest, b.sources[s], AUDIO_U8, kBlock, SDL_MIX_MAXVOLUME);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_SDL_MixAudioFormat)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

void BM_memcpy(benchmark::State& state) {
    Blocks& b = Data();
    for (auto _ : state) {
        std::memcpy(b.dest, b.sources[0], kBlock);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_memcpy);

void BM_memset(benchmark::State& state) {
    Blocks& b = Data();
    for (auto _ : state) {
        std::memset(b.dest, SILENCE, kBlock);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_memset);

// The limits for eight sources, at each loop width: touching every byte of the eight sources
// and nothing more (the cheapest loop that has to look at all the mixer's input), and that with
// one block written as well (the least any mixing of eight sources into a block must do).
// Written with the vector instructions themselves, so that they are limits of the machine, not
// of the compiler: 8 loads and 7 ORs per vector, and for the second a store.
#define DEFINE_LIMITS(Space, Vec, Load, Store, Or, Zero, Bytes, ...)                               \
    namespace Space {                                                                              \
    [[gnu::always_inline, __VA_ARGS__]] inline Vec Or8(const BYTE* const* s, std::size_t i) {      \
        const Vec a = Or(Or(Load(s[0] + i), Load(s[1] + i)), Or(Load(s[2] + i), Load(s[3] + i)));  \
        const Vec b = Or(Or(Load(s[4] + i), Load(s[5] + i)), Or(Load(s[6] + i), Load(s[7] + i)));  \
        return Or(a, b);                                                                           \
    }                                                                                              \
    [[gnu::noinline, __VA_ARGS__]] BYTE Read(const BYTE* const* s, std::size_t n) {                \
        Vec any = Zero();                                                                          \
        for (std::size_t i = 0; i + (Bytes) <= n; i += (Bytes))                                    \
            any = Or(any, Or8(s, i));                                                              \
        BYTE bytes[Bytes];                                                                         \
        Store(bytes, any);                                                                         \
        BYTE all = 0;                                                                              \
        for (BYTE b : bytes)                                                                       \
            all |= b;                                                                              \
        return all;                                                                                \
    }                                                                                              \
    [[gnu::noinline, __VA_ARGS__]] void ReadWrite(BYTE* d, const BYTE* const* s, std::size_t n) {  \
        for (std::size_t i = 0; i + (Bytes) <= n; i += (Bytes))                                    \
            Store(d + i, Or8(s, i));                                                               \
    }                                                                                              \
    }

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::always_inline]] inline __m128i Load128(const BYTE* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline void Store128(BYTE* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Load256(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::always_inline, gnu::target("avx2")]] inline void Store256(BYTE* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512i Load512(const BYTE* p) {
    return _mm512_loadu_si512(p);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline void Store512(BYTE* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}
DEFINE_LIMITS(width0, __m128i, Load128, Store128, _mm_or_si128, _mm_setzero_si128, 16, gnu::hot)
DEFINE_LIMITS(width1, __m256i, Load256, Store256, _mm256_or_si256, _mm256_setzero_si256, 32,
              gnu::target("avx2"))
DEFINE_LIMITS(width2, __m512i, Load512, Store512, _mm512_or_si512, _mm512_setzero_si512, 64,
              gnu::target("avx512f"))
#define LIMIT_WIDTHS 3
#else
using Word = std::uint64_t;
inline Word LoadWord(const BYTE* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline void StoreWord(BYTE* p, Word w) {
    std::memcpy(p, &w, sizeof w);
}
inline Word OrWord(Word a, Word b) {
    return a | b;
}
inline Word ZeroWord() {
    return 0;
}
DEFINE_LIMITS(width0, Word, LoadWord, StoreWord, OrWord, ZeroWord, 8, gnu::hot)
#define LIMIT_WIDTHS 1
#endif
#undef DEFINE_LIMITS

struct Limits {
    BYTE (*read)(const BYTE* const*, std::size_t);
    void (*readWrite)(BYTE*, const BYTE* const*, std::size_t);
};

const Limits kLimits[] = {
    {width0::Read, width0::ReadWrite},
#if LIMIT_WIDTHS > 1
    {width1::Read, width1::ReadWrite},
    {width2::Read, width2::ReadWrite},
#endif
};

// The limits at the given width, nullptr when the machine cannot run it.
const Limits* LimitsAt(LoopWidth width) {
    const auto w = static_cast<std::size_t>(width);
    if (static_cast<int>(width) > static_cast<int>(BestLoopWidth()) ||
        w >= sizeof kLimits / sizeof kLimits[0])
        return nullptr;
    return &kLimits[w];
}

void ReadOf(benchmark::State& state, LoopWidth width) {
    const Limits* limits = LimitsAt(width);
    if (limits == nullptr) {
        state.SkipWithError("this machine does not run loops of that width");
        return;
    }
    Blocks& b = Data();
    for (auto _ : state) {
        BYTE any = limits->read(b.sources, kBlock);
        benchmark::DoNotOptimize(any);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void ReadWriteOf(benchmark::State& state, LoopWidth width) {
    const Limits* limits = LimitsAt(width);
    if (limits == nullptr) {
        state.SkipWithError("this machine does not run loops of that width");
        return;
    }
    Blocks& b = Data();
    for (auto _ : state) {
        limits->readWrite(b.dest, b.sources, kBlock);
        benchmark::DoNotOptimize(b.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_Read8(benchmark::State& state) {
    ReadOf(state, BestLoopWidth());
}
BENCHMARK(BM_Read8);

void BM_Read8Write1(benchmark::State& state) {
    ReadWriteOf(state, BestLoopWidth());
}
BENCHMARK(BM_Read8Write1);

void BM_Read8AtWidth(benchmark::State& state) {
    const auto width = static_cast<LoopWidth>(state.range(0));
    state.SetLabel(LoopWidthName(width));
    ReadOf(state, width);
}
BENCHMARK(BM_Read8AtWidth)->ArgName("width")->DenseRange(0, 2);

void BM_Read8Write1AtWidth(benchmark::State& state) {
    const auto width = static_cast<LoopWidth>(state.range(0));
    state.SetLabel(LoopWidthName(width));
    ReadWriteOf(state, width);
}
BENCHMARK(BM_Read8Write1AtWidth)->ArgName("width")->DenseRange(0, 2);

} // namespace
