// Playing on the real device. The mixer is driven by its own messages: the loop here only
// dispatches them, wakes up a few times a second to redraw the progress line and to see
// whether Ctrl-C was pressed, and ends when every play has sent its finish notice. It also
// watches the device: one that stops taking blocks, or whose recording fails, ends the play
// with status 1 rather than a success that was not one, and says what the device lost.
//
// A device lost under the mixer (its sound server died, or was started again) is let go and
// claimed again a few times a second, as a program that plays on would, so that a server that
// comes back within the stall limit plays the rest; only one that does not come back ends the
// play, with the mixer's message.
#include "platform/waveout/DropOuts.h"
#include "platform/waveout/simple/Recording.h"
#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Interrupt.h"
#include "tools/wavemix/Notices.h"
#include "tools/wavemix/Progress.h"
#include "tools/wavemix/ReleaseDeadline.h"
#include "tools/wavemix/Session.h"
#include "tools/wavemix/WaveFile.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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
// How long the device may go without finishing a block. A block lasts well under half a second
// and a sound server may take a second or two to start; a device that takes none for this long
// has stopped playing.
constexpr auto BLOCK_STALL = std::chrono::seconds(5);

const char* const STOPPED = "the sound device stopped playing";

// How often a lost device is claimed again.
constexpr auto RECLAIM_INTERVAL = std::chrono::milliseconds(250);

// Dispatches what has come, or waits up to `ms` for something and dispatches that; answers how
// many messages were dispatched. The thread gets messages only from the device (each finished
// block) and from the mixer (finish notices), so any of them is progress.
int DispatchOrWait(DWORD ms) {
    int count = DispatchPendingMessages();
    if (count > 0)
        return count;
    PumpMessagesUntil(
        [] {
            MSG message;
            return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE_;
        },
        ms);
    return DispatchPendingMessages();
}

enum class Outcome { Played, Interrupted, Stalled, RecordingFailed };

// Lets go of a device that is lost, so that the next claim opens it afresh. A failure on the
// way is the lost device's own: the claim that follows tells whether it is back.
void ReleaseLostDevice(hMixSession handle) {
    try {
        WaveMixActivate(handle, 0);
    } catch (const EWaveMixError&) {
    }
}

// Gaps the listener heard are said, not hidden; the play still counts as played.
void ReportDropOuts() {
    if (unsigned count = waveout::DropOuts(); count > 0)
        std::fprintf(stderr, "wavemix: %u drop-outs\n", count);
}

} // namespace

int RunPlay(const CommandLine& line) {
    if (line.operands.empty())
        throw UsageError("play needs at least one FILE");
    if (line.operands.size() > static_cast<std::size_t>(MIX_CHANNELS))
        throw UsageError("play takes at most 8 files");

    // Made before the session, so that it still stands while the session lets the device go.
    ReleaseDeadline deadline;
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
    const auto start = Clock::now();
    auto lastProgress = start;
    auto finished = [&] { return notices.Count() >= waves.size(); };
    Outcome outcome = Outcome::Played;
    // The mixer's message while the device is lost: the play's one line if it stays lost.
    std::optional<std::string> lost;
    auto nextClaim = start;
    try {
        while (!finished()) {
            if (InterruptRequested()) {
                outcome = Outcome::Interrupted;
                break;
            }
            if (waveout::RecordingFailed()) {
                outcome = Outcome::RecordingFailed;
                break;
            }
            const auto now = Clock::now();
            if (now - lastProgress > BLOCK_STALL ||
                std::chrono::duration<double>(now - start).count() > total + STALL_SECONDS) {
                outcome = Outcome::Stalled;
                break;
            }
            if (lost && now >= nextClaim) {
                nextClaim = now + RECLAIM_INTERVAL;
                try {
                    WaveMixActivate(handle, 1);
                    lost.reset();
                    lastProgress = Clock::now();
                } catch (const EWaveMixError& error) {
                    lost = error.Message();
                    ReleaseLostDevice(handle);
                }
            }
            try {
                if (DispatchOrWait(lost ? 50 : 100) > 0 && !lost)
                    lastProgress = Clock::now();
            } catch (const EWaveMixError& error) {
                // The device went away under the mixer (its refill failed).
                lost = error.Message();
                nextClaim = Clock::now() + RECLAIM_INTERVAL;
                ReleaseLostDevice(handle);
            }
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            progress.Show("playing " + FormatSeconds(std::min(elapsed, total)) + " s of " +
                          FormatSeconds(total) + " s");
        }
    } catch (const EWaveMixError& error) {
        // A claim that failed otherwise than for a lost device: the mixer's message is the
        // program's one line, also if the release below cannot finish.
        progress.Clear();
        deadline.Arm(error.Message() + "\n", 1);
        ReportDropOuts();
        throw;
    }
    progress.Clear();

    switch (outcome) {
    case Outcome::Stalled:
        ReportDropOuts();
        if (lost) {
            // No server came back: what the mixer said when it lost the device.
            deadline.Arm(*lost + "\n", 1);
            throw EWaveMixError(*lost);
        }
        deadline.Arm(std::string("wavemix: ") + STOPPED + "\n", 1);
        throw ToolError(STOPPED);
    case Outcome::Interrupted:
        deadline.Arm("", InterruptStatus());
        WaveMixFlushChannel(handle, 0, FLUSH_ALL_CHANNELS);
        WaveMixActivate(handle, 0);
        ReportDropOuts();
        return InterruptStatus();
    case Outcome::RecordingFailed:
        // The recorder has said why on standard error; that is the one line.
        deadline.Arm("", 1);
        WaveMixFlushChannel(handle, 0, FLUSH_ALL_CHANNELS);
        WaveMixActivate(handle, 0);
        ReportDropOuts();
        return 1;
    case Outcome::Played:
        break;
    }
    deadline.Arm(std::string("wavemix: ") + STOPPED + "\n", 1);
    WaveMixActivate(handle, 0);
    ReportDropOuts();
    // The recording is finished as the device closes, and that may fail too.
    return waveout::RecordingFailed() ? 1 : 0;
}
