// The time a caller waits in WaveMixPlay for a sound that must be heard at once: with all six
// blocks of 4096 bytes at the device and eight channels sounding, a PLAY_ATONCE request makes
// RemixBlocks mix the six blocks again and swap them in at the device.
#include "tests/support/ManualSession.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_WaveMixPlay_AtOnce_Remix6x4096_8Channels(benchmark::State& state) {
    ManualSession session("lumeko-bench");
    session.WriteIni("[default]\nWaveBlocks=6\nWaveBlockLen=4096\n");
    session.Start();
    MixWave* waves[MIX_CHANNELS];
    for (int c = 0; c < MIX_CHANNELS; ++c) {
        waves[c] = session.MakeWave(
            Noise(static_cast<std::size_t>(3000 + 211 * c), static_cast<unsigned>(c)));
        session.Play(c, waves[c], 0, LOOPS_FOREVER);
    }
    const MixSession& s = *CurrentSession;
    if (s.BlockCount != 6 || s.BlockLength != 4096 || s.RemixProc == nullptr) {
        state.SkipWithError("the session did not take 6 blocks of 4096 bytes");
        return;
    }
    int channel = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        session.Play(channel, waves[channel], PLAY_ATONCE | PLAY_REPLACEQUEUE, LOOPS_FOREVER);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        channel = (channel + 1) % MIX_CHANNELS;
        // The reset inside the remix hands every block back with a message; the pump that
        // answers them finds the blocks written again and has nothing to do.
        ManualSession::Pump();
    }
}
BENCHMARK(BM_WaveMixPlay_AtOnce_Remix6x4096_8Channels)->UseManualTime();

} // namespace
