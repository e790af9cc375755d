#include "mixer/PlayPosition.h"

#include "platform/timer/Timer.h"

#include <cstdint>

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

} // namespace

LONG PositionSum(LONG devicePosition, LONG offset) {
    return Wrap(std::int64_t{devicePosition} + offset);
}

LONG PositionDifference(LONG devicePosition, LONG offset) {
    return Wrap(std::int64_t{devicePosition} - offset);
}

LONG GetPlayPosition(int method) {
    MixSession* session = CurrentSession;
    if (method == POSITION_FROM_DEVICE) {
        LONG counted = static_cast<LONG>(DeviceByteCount(session->WaveOut));
        return session->PositionAdjust(counted, session->PositionOffset);
    }
    // The clock wraps round; the difference read as signed stays right across the wrap.
    auto elapsed = static_cast<std::int32_t>(timeGetTime() - session->TimeBase);
    std::int64_t position = std::int64_t{elapsed} * session->OutputFormat.wf.nAvgBytesPerSec / 1000;
    LONG result = Wrap(position);
    if (session->OutputFormat.wf.nBlockAlign > 1 && (result & 1) != 0)
        result -= 1; // a stereo position always falls on a whole frame
    return result;
}

void SetPlayPosition(LONG position) {
    MixSession* session = CurrentSession;
    LONG counted = 0;
    if (session->WaveOut != nullptr)
        counted = static_cast<LONG>(DeviceByteCount(session->WaveOut));
    if (position > counted) {
        session->PositionOffset = Wrap(std::int64_t{position} - counted);
        session->PositionAdjust = PositionSum;
    } else {
        session->PositionOffset = Wrap(std::int64_t{counted} - position);
        session->PositionAdjust = PositionDifference;
    }
    std::int64_t sinceOrigin =
        std::int64_t{position} * 1000 / session->OutputFormat.wf.nAvgBytesPerSec;
    session->TimeBase = timeGetTime() - static_cast<DWORD>(static_cast<std::uint64_t>(sinceOrigin));
    session->MixPosition = position;
}

void ResetDevice() {
    MixSession* session = CurrentSession;
    LONG playing = GetPlayPosition(session->TrustDevicePosition);
    waveOutReset(session->WaveOut);
    SetPlayPosition(playing);
}
