// Playing on the real device. The mixer is driven by its own messages: the loop here only
// dispatches them, wakes up a few times a second to redraw the progress line and to see
// whether Ctrl-C was pressed, and ends when every play has sent its finish notice.
#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Interrupt.h"
#include "tools/wavemix/Notices.h"
#include "tools/wavemix/Progress.h"
#include "tools/wavemix/Session.h"
#include "tools/wavemix/WaveFile.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <chrono>

namespace {

// The source's length in seconds, from its format and its "data" chunk; 0 when unknown.
double SourceSeconds(const std::string& file, const MixWave& wave) {
    auto bytes = ReadDataChunkSize(file);
    std::uint64_t perSecond = static_cast<std::uint64_t>(wave.Format.wf.nChannels) *
                              (wave.Format.wBitsPerSample / 8u) * wave.Format.wf.nSamplesPerSec;
    if (!bytes || perSecond == 0)
        return 0;
    return static_cast<double>(*bytes) / static_cast<double>(perSecond);
}

// How much longer than the longest file the device may take before the tool gives up on it.
constexpr double STALL_SECONDS = 30;

} // namespace

int RunPlay(const CommandLine& line) {
    if (line.operands.empty())
        throw UsageError("play needs at least one FILE");
    if (line.operands.size() > static_cast<std::size_t>(MIX_CHANNELS))
        throw UsageError("play takes at most 8 files");

    ToolSession session(line.format);
    NoticeWindow notices;
    std::vector<MixWave*> waves;
    double total = 0;
    for (const std::string& file : line.operands) {
        waves.push_back(session.Load(file));
        total = std::max(total, SourceSeconds(file, *waves.back()));
    }

    InterruptGuard guard;
    hMixSession handle = session.Handle();
    WaveMixActivate(handle, 1);
    LONG count = static_cast<LONG>(waves.size());
    WaveMixOpenChannel(handle, count, CHANNELS_FIRST);
    // Every play but the last is held, so that all of them start together.
    for (LONG channel = 0; channel < count; ++channel) {
        MixPlayParams params{};
        params.Size = sizeof params;
        params.Session = handle;
        params.Channel = channel;
        params.Wave = waves[static_cast<std::size_t>(channel)];
        params.NotifyWindow = notices.Handle();
        params.Flags = channel + 1 < count ? PLAY_HOLD : 0;
        WaveMixPlay(&params);
    }

    ProgressLine progress;
    auto start = std::chrono::steady_clock::now();
    auto finished = [&] { return notices.Count() >= waves.size(); };
    while (!finished() && !InterruptRequested()) {
        PumpMessagesUntil(finished, 100);
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        progress.Show("playing " + FormatSeconds(std::min(elapsed, total)) + " s of " +
                      FormatSeconds(total) + " s");
        if (!finished() && elapsed > total + STALL_SECONDS)
            throw ToolError("the sound device stopped playing");
    }
    progress.Clear();
    if (InterruptRequested()) {
        WaveMixFlushChannel(handle, 0, FLUSH_ALL_CHANNELS);
        WaveMixActivate(handle, 0);
        return EXIT_INTERRUPTED;
    }
    WaveMixActivate(handle, 0);
    return 0;
}
