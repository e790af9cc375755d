// Converting one second of sound to the mixer's format at load time, against SDL2 converting the
// same bytes between the same formats. Both convert a buffer they own, so each iteration fills a
// fresh one first (which also brings the input into the cache, alike for both). Only the
// conversion call itself is timed, by the clock around it: the fill, the allocation and freeing
// of the buffers, and the benchmark's own bookkeeping are not.
#include "mixer/MixConvert.h"
#include "mixer/MixMemory.h"
#include "mixer/SampleLoops.h"
#include "tests/support/ManualSession.h"
#include "tests/support/PcmFormat.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Conversion {
    PCMWAVEFORMAT source;
    PCMWAVEFORMAT target;
    SDL_AudioFormat sdlSource;
    SDL_AudioFormat sdlTarget;
};

const Conversion kDown{Pcm(2, 44100, 16), Pcm(1, 11025, 8), AUDIO_S16LSB, AUDIO_U8};
const Conversion kUp{Pcm(1, 11025, 8), Pcm(2, 44100, 8), AUDIO_U8, AUDIO_U8};

std::vector<BYTE> OneSecond(const PCMWAVEFORMAT& format) {
    return Noise(format.wf.nAvgBytesPerSec, 11);
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ConvertWaveOf(benchmark::State& state, const Conversion& c) {
    const std::vector<BYTE> input = OneSecond(c.source);
    for (auto _ : state) {
        auto* data = static_cast<BYTE*>(MixGlobalAlloc(input.size(), false));
        std::memcpy(data, input.data(), input.size());
        LONG length = static_cast<LONG>(input.size());
        benchmark::ClobberMemory();
        const Clock::time_point start = Clock::now();
        BYTE* result = ConvertWave(c.target, c.source, data, length);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        state.SetIterationTime(SecondsSince(start));
        MixGlobalFree(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void SdlConvertOf(benchmark::State& state, const Conversion& c) {
    const std::vector<BYTE> input = OneSecond(c.source);
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, c.sdlSource, static_cast<Uint8>(c.source.wf.nChannels),
                          static_cast<int>(c.source.wf.nSamplesPerSec), c.sdlTarget,
                          static_cast<Uint8>(c.target.wf.nChannels),
                          static_cast<int>(c.target.wf.nSamplesPerSec)) <= 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        cvt.len = static_cast<int>(input.size());
        cvt.buf =
            static_cast<Uint8*>(std::malloc(input.size() * static_cast<std::size_t>(cvt.len_mult)));
        std::memcpy(cvt.buf, input.data(), input.size());
        benchmark::ClobberMemory();
        const Clock::time_point start = Clock::now();
        int failed = SDL_ConvertAudio(&cvt);
        benchmark::DoNotOptimize(failed);
        Uint8* converted = cvt.buf;
        benchmark::DoNotOptimize(converted);
        benchmark::ClobberMemory();
        state.SetIterationTime(SecondsSince(start));
        std::free(cvt.buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ConvertWave_S16Stereo44100_U8Mono11025(benchmark::State& state) {
    ConvertWaveOf(state, kDown);
}
void BM_SDL_ConvertAudio_S16Stereo44100_U8Mono11025(benchmark::State& state) {
    SdlConvertOf(state, kDown);
}
void BM_ConvertWave_U8Mono11025_U8Stereo44100(benchmark::State& state) {
    ConvertWaveOf(state, kUp);
}
void BM_SDL_ConvertAudio_U8Mono11025_U8Stereo44100(benchmark::State& state) {
    SdlConvertOf(state, kUp);
}
// The first conversion at each loop width the machine runs.
void BM_ConvertWaveAtWidth_S16Stereo44100_U8Mono11025(benchmark::State& state) {
    const auto width = static_cast<LoopWidth>(state.range(0));
    if (!SelectLoopWidth(width)) {
        state.SkipWithError("this machine does not run loops of that width");
        return;
    }
    state.SetLabel(LoopWidthName(width));
    ConvertWaveOf(state, kDown);
    SelectLoopWidth(BestLoopWidth());
}
BENCHMARK(BM_ConvertWave_S16Stereo44100_U8Mono11025)->UseManualTime();
BENCHMARK(BM_ConvertWaveAtWidth_S16Stereo44100_U8Mono11025)
    ->ArgName("width")
    ->DenseRange(0, 2)
    ->UseManualTime();
BENCHMARK(BM_SDL_ConvertAudio_S16Stereo44100_U8Mono11025)->UseManualTime();
BENCHMARK(BM_ConvertWave_U8Mono11025_U8Stereo44100)->UseManualTime();
BENCHMARK(BM_SDL_ConvertAudio_U8Mono11025_U8Stereo44100)->UseManualTime();

} // namespace
