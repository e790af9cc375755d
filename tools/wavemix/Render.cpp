// Offline rendering on the manually clocked device. The device plays exactly as far as the
// render lets it, so a timed request is made at the very byte its time names, and the refills
// happen where a real device would ask for them: whenever a block has played.
//
// Where the last play ends is known only from its finish notice, which the mixer posts from its
// pump, and the pump runs when a block has played. So the render runs twice: the first pass
// learns within which step the last play ended; the second repeats every call of the first up
// to that step exactly, then plays on byte by byte with a pump pass after each byte and writes
// the stream up to the byte where the mixer saw the last play end.
#include "platform/waveout/simple/ManualDevice.h"
#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Interrupt.h"
#include "tools/wavemix/Notices.h"
#include "tools/wavemix/Progress.h"
#include "tools/wavemix/Session.h"
#include "tools/wavemix/WaveFile.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

namespace {

// Stream positions are signed 32-bit byte counts; the render stops short of their end.
constexpr std::uint64_t MAX_STREAM = 0x7FFFFFFFull - 2 * BLOCK_DATA_SIZE;

struct PassOutcome {
    std::uint64_t end;      // stream bytes when the mixer saw the last play end
    std::uint64_t lastStep; // where the step in which it saw that began
    PCMWAVEFORMAT format;   // the session's
};

class RenderPass {
public:
    RenderPass(const CommandLine& line, const std::vector<PlayOperand>& plays,
               std::uint64_t fineFrom, const std::string* outPath, ProgressLine& progress,
               double totalSeconds)
        : FLine(line), FPlays(plays), FFineFrom(fineFrom), FOutPath(outPath), FProgress(progress),
          FTotalSeconds(totalSeconds) {}

    PassOutcome Run();
    // Puts the written file in place; only after a Run with an output path.
    void Commit() { FWriter->Commit(); }

private:
    void Dispatch();
    std::uint64_t Step(std::uint64_t limit, bool nudge);
    void Request(const PlayOperand& play, MixWave* wave, DWORD flags);
    std::size_t Outstanding() const;
    std::uint64_t BytesAt(DWORD ms) const;
    void ShowProgress();
    std::string TooLong() const;

    const CommandLine& FLine;
    const std::vector<PlayOperand>& FPlays;
    std::uint64_t FFineFrom;
    const std::string* FOutPath;
    ProgressLine& FProgress;
    double FTotalSeconds;

    hMixSession FSession = nullptr;
    NoticeWindow* FNotices = nullptr;
    std::unique_ptr<WaveWriter> FWriter;
    PCMWAVEFORMAT FFormat{};
    std::uint64_t FStream = 0; // bytes of output so far
    // The plays on each channel that have not yet ended, in the order they were queued.
    std::array<std::deque<const MixWave*>, MIX_CHANNELS> FOutstanding;
};

PassOutcome RenderPass::Run() {
    OfflineDevice device;
    ToolSession session(FLine.format);
    NoticeWindow notices;
    FSession = session.Handle();
    FNotices = &notices;

    std::vector<MixWave*> waves;
    for (const PlayOperand& play : FPlays)
        waves.push_back(session.Load(play.file));

    WaveMixActivate(FSession, 1);
    WaveMixOpenChannel(FSession, 0, CHANNELS_EVERY);
    FFormat = ManualDevice::Format();
    // A mix that cannot fit is refused before any of it is rendered: each play lasts at least
    // its own length, from its channel's earlier plays or from its time on.
    std::array<std::uint64_t, MIX_CHANNELS> untimedEnd{};
    for (std::size_t i = 0; i < FPlays.size(); ++i) {
        std::uint64_t length =
            static_cast<std::uint64_t>(FPlays[i].loops + 1u) * waves[i]->Header.dwBufferLength;
        std::uint64_t end =
            FPlays[i].timed ? BytesAt(FPlays[i].ms) + length
                            : (untimedEnd[static_cast<std::size_t>(FPlays[i].channel)] += length);
        if (end > MAX_STREAM)
            throw ToolError(TooLong());
    }
    if (FOutPath)
        FWriter = std::make_unique<WaveWriter>(*FOutPath, FFormat);

    // The untimed plays are held until the last of them, so they are placed together on the
    // idle session and all begin at position 0.
    std::vector<std::size_t> untimed, timed;
    for (std::size_t i = 0; i < FPlays.size(); ++i)
        (FPlays[i].timed ? timed : untimed).push_back(i);
    for (std::size_t k = 0; k < untimed.size(); ++k) {
        std::size_t i = untimed[k];
        Request(FPlays[i], waves[i], k + 1 < untimed.size() ? PLAY_HOLD : 0);
    }

    std::stable_sort(timed.begin(), timed.end(),
                     [&](std::size_t a, std::size_t b) { return FPlays[a].ms < FPlays[b].ms; });
    for (std::size_t i : timed) {
        std::uint64_t target = std::max(BytesAt(FPlays[i].ms), FStream);
        while (FStream < target) {
            if (Step(target, false) == 0) {
                // Nothing is left to play before the request: the output is silent meanwhile.
                if (FWriter)
                    FWriter->AppendSilence(target - FStream);
                FStream = target;
            }
        }
        Request(FPlays[i], waves[i], FPlays[i].flags);
    }

    // No request is made from here on, so an extra pump pass after each step changes nothing
    // in the output; it only lets the finish notices come at the step where each play ended.
    PassOutcome outcome{FStream, FStream, FFormat};
    while (Outstanding() > 0) {
        std::uint64_t from = FStream;
        std::uint64_t limit = FStream < FFineFrom ? FFineFrom : FStream + 1;
        if (Step(limit, true) == 0) {
            // The device has played everything the mixer had to mix; a notice still missing
            // would never come (the mixer counts such a play as ending beyond its last block).
            break;
        }
        outcome = {FStream, from, FFormat};
    }
    WaveMixCloseChannel(FSession, 0, FLUSH_ALL_CHANNELS);
    return outcome;
}

void RenderPass::Dispatch() {
    while (DispatchPendingMessages() > 0) {
    }
    for (const NoticeWindow::Notice& notice : FNotices->Take()) {
        if (notice.channel < 0 || notice.channel >= MIX_CHANNELS)
            continue;
        auto& queue = FOutstanding[static_cast<std::size_t>(notice.channel)];
        auto it = std::find(queue.begin(), queue.end(), notice.wave);
        if (it != queue.end())
            queue.erase(it);
    }
}

// Plays up to the end of the oldest block at the device, and no further than limit; answers the
// bytes played, 0 when nothing is at the device any more.
std::uint64_t RenderPass::Step(std::uint64_t limit, bool nudge) {
    if (InterruptRequested())
        throw Interrupted{};
    Dispatch();
    DWORD queued = ManualDevice::QueuedBytes();
    if (queued == 0)
        return 0;
    std::vector<WAVEHDR*> blocks = ManualDevice::Queue();
    DWORD behind = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i)
        behind += blocks[i]->dwBufferLength;
    std::uint64_t want = std::min<std::uint64_t>(queued - behind, limit - FStream);
    if (FStream + want > MAX_STREAM)
        throw ToolError(TooLong());
    DWORD played = ManualDevice::Play(static_cast<DWORD>(want));
    if (played == 0)
        throw ToolError("the output device stopped playing");
    std::vector<BYTE> bytes = ManualDevice::Played();
    ManualDevice::ClearPlayed();
    if (FWriter)
        FWriter->Append(bytes.data(), bytes.size());
    FStream += played;
    if (nudge)
        PostMessageA(ManualDevice::CallbackWindow(), MM_WOM_DONE, 0, 0);
    Dispatch();
    ShowProgress();
    return played;
}

void RenderPass::Request(const PlayOperand& play, MixWave* wave, DWORD flags) {
    MixPlayParams params{};
    params.Size = sizeof params;
    params.Session = FSession;
    params.Channel = play.channel;
    params.Wave = wave;
    params.NotifyWindow = FNotices->Handle();
    params.Flags = flags;
    params.Loops = play.loops;
    WaveMixPlay(&params);
    // Under PLAY_LEASTUSEDCHANNEL the mixer wrote back the channel it chose.
    auto& queue = FOutstanding[static_cast<std::size_t>(params.Channel)];
    if (flags & PLAY_REPLACEQUEUE)
        queue.clear(); // dropped plays get no notice
    queue.push_back(wave);
}

std::size_t RenderPass::Outstanding() const {
    std::size_t count = 0;
    for (const auto& queue : FOutstanding)
        count += queue.size();
    return count;
}

std::uint64_t RenderPass::BytesAt(DWORD ms) const {
    std::uint64_t bytes = static_cast<std::uint64_t>(ms) * FFormat.wf.nAvgBytesPerSec / 1000;
    WORD frame = FFormat.wf.nBlockAlign > 0 ? FFormat.wf.nBlockAlign : 1;
    return bytes - bytes % frame;
}

std::string RenderPass::TooLong() const {
    return "the mix is too long (the mixer's stream positions end at " +
           FormatSeconds(Seconds(MAX_STREAM, FFormat)) + " s in this format)";
}

void RenderPass::ShowProgress() {
    if (!FProgress.Due())
        return;
    std::string text = "rendering " + FormatSeconds(Seconds(FStream, FFormat)) + " s";
    if (FTotalSeconds > 0)
        text += " of " + FormatSeconds(FTotalSeconds) + " s";
    FProgress.Show(text);
}

} // namespace

int RunRender(const CommandLine& line) {
    if (line.out.empty())
        throw UsageError("render needs --out OUT");
    if (line.operands.empty())
        throw UsageError("render needs at least one PLAY");
    std::vector<PlayOperand> plays;
    for (const std::string& operand : line.operands)
        plays.push_back(ParsePlayOperand(operand));
    CheckOutputWritable(line.out);

    InterruptGuard guard;
    ProgressLine progress(std::chrono::milliseconds(500));
    PassOutcome first =
        RenderPass(line, plays, std::numeric_limits<std::uint64_t>::max(), nullptr, progress, 0)
            .Run();
    // The second pass writes; it knows the length, so its progress line shows the total.
    RenderPass writing(line, plays, first.lastStep, &line.out, progress,
                       Seconds(first.end, first.format));
    PassOutcome second = writing.Run();
    if (second.end <= first.lastStep || second.end > first.end)
        throw ToolError("the render did not repeat itself");
    writing.Commit();
    return 0;
}
