#include "mixer/PlayPosition.h"

#include "platform/timer/Timer.h"

#include <cstdint>

namespace wavemix {

namespace {

// Positions are 32-bit counts that may be pushed past their range by long continuous play;
// the arithmetic wraps like the device's own counter instead of overflowing.
LONG Wrap(std::int64_t value) {
    return static_cast<LONG>(static_cast<DWORD>(static_cast<std::uint64_t>(value)));
}

DWORD DeviceByteCount(HWAVEOUT device) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof(MMTIME));
    return time.u.cb;
}

// Stream bytes the device has gone past without playing them: the stretches after blocks it has
// played, whose following blocks it refused. Taken into the origin when the pump takes such a
// block back (MovePositionOrigin), so only blocks still queued count here.
std::int64_t SkippedSoFar() {
    std::int64_t skipped = 0;
    int steps = 0;
    for (const OutputBlock* block = DeviceQueueHead; block != nullptr && steps < MAX_OUTPUT_BLOCKS;
         block = block->Next, ++steps)
        if (block->SkipAfter != 0 && WaveHeaderDone(&block->Header))
            skipped += block->SkipAfter;
    return skipped;
}

// Re-bases the device correction so that the device count `counted` stands for `position`.
void SetDeviceCorrection(MixSession* session, LONG counted, std::int64_t position) {
    if (position > counted) {
        session->PositionOffset = Wrap(position - counted);
        session->PositionAdjust = PositionSum;
    } else {
        session->PositionOffset = Wrap(std::int64_t{counted} - position);
        session->PositionAdjust = PositionDifference;
    }
}

std::int64_t MillisecondsFor(const MixSession* session, std::int64_t bytes) {
    return bytes * 1000 / session->OutputFormat.wf.nAvgBytesPerSec;
}

} // namespace

LONG PositionSum(LONG devicePosition, LONG offset) {
    return Wrap(std::int64_t{devicePosition} + offset);
}

LONG PositionDifference(LONG devicePosition, LONG offset) {
    return Wrap(std::int64_t{devicePosition} - offset);
}

LONG GetPlayPosition(int method) {
    MixSession* session = CurrentSession;
    const std::int64_t skipped = SkippedSoFar();
    if (method == POSITION_FROM_DEVICE) {
        LONG counted = static_cast<LONG>(DeviceByteCount(session->WaveOut));
        return Wrap(session->PositionAdjust(counted, session->PositionOffset) + skipped);
    }
    // The clock wraps round; the difference read as signed stays right across the wrap.
    auto elapsed = static_cast<std::int32_t>(timeGetTime() - session->TimeBase);
    std::int64_t position = std::int64_t{elapsed} * session->OutputFormat.wf.nAvgBytesPerSec / 1000;
    LONG result = Wrap(position + skipped);
    if (session->OutputFormat.wf.nBlockAlign > 1 && (result & 1) != 0)
        result -= 1; // a stereo position always falls on a whole frame
    return result;
}

void SetPlayPosition(LONG position) {
    MixSession* session = CurrentSession;
    LONG counted = 0;
    if (session->WaveOut != nullptr)
        counted = static_cast<LONG>(DeviceByteCount(session->WaveOut));
    SetDeviceCorrection(session, counted, position);
    std::int64_t sinceOrigin = MillisecondsFor(session, position);
    session->TimeBase = timeGetTime() - static_cast<DWORD>(static_cast<std::uint64_t>(sinceOrigin));
    session->MixPosition = position;
}

void MovePositionOrigin(LONG bytes) {
    MixSession* session = CurrentSession;
    // The stream position the device's count 0 stands for, moved on.
    const std::int64_t atZero = std::int64_t{session->PositionAdjust(0, session->PositionOffset)};
    SetDeviceCorrection(session, 0, atZero + bytes);
    session->TimeBase -=
        static_cast<DWORD>(static_cast<std::uint64_t>(MillisecondsFor(session, bytes)));
}

void ResetDevice() {
    MixSession* session = CurrentSession;
    // What the device has played cannot be played again: when the clock tells an earlier
    // position than the device's count, the new blocks would repeat the stretch between them.
    LONG playing = GetPlayPosition(POSITION_FROM_DEVICE);
    if (session->TrustDevicePosition != POSITION_FROM_DEVICE) {
        LONG clock = GetPlayPosition(session->TrustDevicePosition);
        if (static_cast<LONG>(static_cast<DWORD>(clock) - static_cast<DWORD>(playing)) > 0)
            playing = clock;
    }
    waveOutReset(session->WaveOut);
    SetPlayPosition(playing);
}

} // namespace wavemix
