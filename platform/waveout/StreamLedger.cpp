/*
 * Turns the count of frames a PCM still holds into a position in the program's own frames.
 * TookReal and TookSilence record what was handed over, Position takes off what is held and the
 * silence already heard, and NextPcm and Lose move FBase on and start the PCM's counts afresh.
 */
#include "platform/waveout/StreamLedger.h"

#include <algorithm>

namespace wavemix::waveout {

void StreamLedger::Accept(std::uint64_t bytes) {
    FAccepted += bytes;
    FPcm.silenceDue = 0;
}

void StreamLedger::TookReal(std::uint64_t frames) {
    FPcm.written += frames;
    FPcm.real += frames;
    if (frames > 0)
        FPcm.realSincePadding = true;
}

void StreamLedger::TookSilence(std::uint64_t frames) {
    if (frames == 0)
        return;
    const std::uint64_t start = FPcm.written;
    FPcm.written += frames;
    FPcm.silenceDue -= std::min(frames, FPcm.silenceDue);
    if (FPcm.pendingCount > 0) {
        Silence& last = FPcm.pending[FPcm.pendingCount - 1];
        // Silence that directly follows the last stretch extends it: 50 frames at 100, then 30 at
        // 150, become one stretch of 80, so padding written in small pieces takes one entry.
        if (last.start + last.length == start) {
            last.length += frames;
            return;
        }
    }
    // A full list cannot happen within one buffer's time; the oldest counts as played.
    if (FPcm.pendingCount == kSilences)
        DropOldestSilence();
    FPcm.pending[FPcm.pendingCount++] = {start, frames};
}

void StreamLedger::RanDry(std::uint64_t frames) {
    // Without this check, a queue that stays empty would be due new silence at every pass, and the
    // padding would never end.
    if (!FPcm.realSincePadding)
        return;
    FPcm.realSincePadding = false;
    FPcm.silenceDue = frames;
}

void StreamLedger::KeepPadding(std::uint64_t frames) {
    FPcm.silenceDue = std::max(FPcm.silenceDue, frames);
}

std::uint64_t StreamLedger::Position(std::uint64_t held) {
    // A PCM may report more held than it was handed; unsigned, the difference would wrap to a huge
    // position.
    const std::uint64_t played = FPcm.written > held ? FPcm.written - held : 0;
    // A PCM's delay wobbles; the position never goes back.
    FPosition = std::max(FPosition, FBase + RealPlayed(played));
    return FPosition;
}

void StreamLedger::NextPcm() {
    FBase += FPcm.real;
    FPosition = std::max(FPosition, FBase);
    FPcm = Pcm();
}

void StreamLedger::Lose(std::uint32_t frameBytes) {
    // Whole frames only: 10 bytes accepted at 4 a frame count as 2.
    FBase = frameBytes > 0 ? FAccepted / frameBytes : 0;
    FPosition = std::max(FPosition, FBase);
    FPcm = Pcm();
}

// Takes the silence out of what has played. With 100 real frames, 50 of silence and 100 real, 120
// played give 120 - 20 = 100; at 180 the stretch is over and moves into silencePlayed, giving 180
// - 50 = 130.
std::uint64_t StreamLedger::RealPlayed(std::uint64_t played) {
    while (FPcm.pendingCount > 0 && FPcm.pending[0].start + FPcm.pending[0].length <= played)
        DropOldestSilence();
    std::uint64_t quiet = FPcm.silencePlayed;
    for (int i = 0; i < FPcm.pendingCount; ++i)
        if (played > FPcm.pending[i].start)
            quiet += std::min(played - FPcm.pending[i].start, FPcm.pending[i].length);
    const std::uint64_t real = played > quiet ? played - quiet : 0;
    return std::min(real, FPcm.real);
}

void StreamLedger::DropOldestSilence() {
    FPcm.silencePlayed += FPcm.pending[0].length;
    for (int i = 1; i < FPcm.pendingCount; ++i)
        FPcm.pending[i - 1] = FPcm.pending[i];
    --FPcm.pendingCount;
}

int MillisUntilPlayed(std::uint64_t end, std::uint64_t played, std::uint32_t frameBytes,
                      std::uint32_t rate) {
    constexpr std::uint64_t kLongest = 1000;
    if (end <= played || frameBytes == 0 || rate == 0)
        return 1;
    // Both divisions round up, so the wait does not end early: 1000 bytes of 4-byte frames at
    // 44100 Hz are 250 frames, 5.67 ms, answered as 6.
    const std::uint64_t frames = (end - played + frameBytes - 1) / frameBytes;
    // Answered before the multiplication below, which a very large frame count would overflow.
    if (frames >= kLongest * rate / 1000)
        return static_cast<int>(kLongest);
    const std::uint64_t ms = (frames * 1000 + rate - 1) / rate;
    return static_cast<int>(std::clamp<std::uint64_t>(ms, 1, kLongest));
}

} // namespace wavemix::waveout
