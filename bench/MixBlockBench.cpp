// Mixing one block of 4096 bytes with eight sounding channels, as the pump does: once with
// waves long enough that the block is a single run, once with short looping waves whose wrap
// points cut the block into many runs.
#include "mixer/Mixing.h"
#include "tests/support/ManualSession.h"

#include <benchmark/benchmark.h>

namespace {

constexpr char kIni[] = "[default]\nWaveBlocks=6\nWaveBlockLen=4096\n";

// Eight plays of waves of the given lengths, all starting at position 0.
void StartEight(ManualSession& session, int baseLength, int lengthStep) {
    for (int c = 0; c < MIX_CHANNELS; ++c) {
        MixWave* wave = session.MakeWave(
            Noise(static_cast<std::size_t>(baseLength + c * lengthStep), static_cast<unsigned>(c)));
        // Held until the last, so that all eight are placed at the same position.
        DWORD flags = c + 1 < MIX_CHANNELS ? PLAY_HOLD : 0;
        session.Play(c, wave, flags, LOOPS_FOREVER);
    }
}

// Cuts the block at position `from` would be mixed in: one more than the starts, ends and wrap
// points inside it.
int RunsInBlock(const MixSession& session, LONG from) {
    int runs = 1;
    for (PlayNode* slot : session.ChannelQueue) {
        if (slot == CHANNEL_CLOSED || slot == nullptr)
            continue;
        for (LONG x = from + 1; x < from + session.BlockLength; ++x)
            runs += (x - slot->StartPosition) % slot->Length == 0 ? 1 : 0;
    }
    return runs;
}

void MixEight(benchmark::State& state, int baseLength, int lengthStep) {
    ManualSession session("lumeko-bench");
    session.WriteIni(kIni);
    session.Start();
    StartEight(session, baseLength, lengthStep);
    MixSession& s = *CurrentSession;
    // A block the device holds but never reads here: the manual device plays nothing unless told.
    OutputBlock* block = OutputBlocks[0];
    const LONG from = s.BlockLength; // away from the plays' first bytes
    for (auto _ : state) {
        s.MixPosition = from;
        bool mixed = MixBlock(block, false);
        benchmark::DoNotOptimize(mixed);
        benchmark::ClobberMemory();
    }
    s.MixPosition = from;
    state.counters["runs"] = RunsInBlock(s, from);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.BlockLength);
}

void BM_MixBlock8_NoWrap(benchmark::State& state) {
    MixEight(state, 65536, 1024);
}
void BM_MixBlock8_Wrap(benchmark::State& state) {
    MixEight(state, 1500, 97);
}
BENCHMARK(BM_MixBlock8_NoWrap);
BENCHMARK(BM_MixBlock8_Wrap);

} // namespace
