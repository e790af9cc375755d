// Summing one block of samples: the mixer's MixSamples against SDL2 mixing the same sources one
// by one into a silenced block (as SDL's mixer library does), and against what the machine can
// do at best with the same bytes: copy them (one source), fill (none), only read them (eight).
#include "mixer/Mixing.h"
#include "mixer/SampleLoops.h"
#include "tests/support/ManualSession.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlock = BLOCK_DATA_SIZE;

// Eight sources cut from noise at unrelated offsets, as positions inside waves fall, and a
// destination at the start of an output block's data area.
struct Blocks {
    std::vector<BYTE> noise = Noise(MIX_CHANNELS * (kBlock + 64), 7);
    std::vector<BYTE> dest = std::vector<BYTE>(kBlock + 64);
    const BYTE* sources[MIX_CHANNELS];
    Blocks() {
        for (int s = 0; s < MIX_CHANNELS; ++s)
            sources[s] = noise.data() + static_cast<std::size_t>(s) * (kBlock + 64) + 5 * s + 3;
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
        MixSamples(b.dest.data(), b.sources, count, kBlock);
        benchmark::DoNotOptimize(b.dest.data());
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
        MixSamples(b.dest.data(), b.sources, count, kBlock);
        benchmark::DoNotOptimize(b.dest.data());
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
        std::memset(b.dest.data(), SILENCE, kBlock);
        for (int s = 0; s < count; ++s)
            SDL_MixAudioFormat(b.dest.data(), b.sources[s], AUDIO_U8, kBlock, SDL_MIX_MAXVOLUME);
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_SDL_MixAudioFormat)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

void BM_memcpy(benchmark::State& state) {
    Blocks& b = Data();
    for (auto _ : state) {
        std::memcpy(b.dest.data(), b.sources[0], kBlock);
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_memcpy);

void BM_memset(benchmark::State& state) {
    Blocks& b = Data();
    for (auto _ : state) {
        std::memset(b.dest.data(), SILENCE, kBlock);
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_memset);

// Touches every byte of the eight sources and nothing more: the cheapest loop that has to look
// at all the mixer's input. Built for the widest vectors the machine has, as memcpy is; cut in
// chunks of fixed size so that the compiler vectorises it at -O2.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
BYTE ReadAll(const BYTE* __restrict s0, const BYTE* __restrict s1, const BYTE* __restrict s2,
             const BYTE* __restrict s3, const BYTE* __restrict s4, const BYTE* __restrict s5,
             const BYTE* __restrict s6, const BYTE* __restrict s7, std::size_t n) {
    constexpr std::size_t kChunk = 64;
    BYTE any[kChunk] = {};
    for (std::size_t i = 0; i + kChunk <= n; i += kChunk)
        for (std::size_t j = 0; j < kChunk; ++j)
            any[j] |= static_cast<BYTE>(s0[i + j] | s1[i + j] | s2[i + j] | s3[i + j] | s4[i + j] |
                                        s5[i + j] | s6[i + j] | s7[i + j]);
    BYTE all = 0;
    for (BYTE b : any)
        all |= b;
    return all;
}

void BM_Read8(benchmark::State& state) {
    Blocks& b = Data();
    for (auto _ : state) {
        const BYTE* const* s = b.sources;
        BYTE any = ReadAll(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], kBlock);
        benchmark::DoNotOptimize(any);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Read8);

} // namespace
