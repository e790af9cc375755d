#pragma once
// The play-position clock of the CurrentSession: which stream position the device is playing
// now, told from the device's byte counter or from the millisecond clock. Both are re-based
// together, so either may be asked at any time.
#include "mixer/MixRecords.h"

namespace wavemix {

// Methods of GetPlayPosition: 1 asks the device; any other value asks the clock.
inline constexpr int POSITION_FROM_DEVICE = 1;

// The stream position playing now. From the device: its byte count corrected by PositionAdjust
// and PositionOffset. Both ways count the stretches the device has gone past unplayed. From the
// clock: milliseconds since TimeBase at the output's byte rate, truncated toward zero and, in
// stereo, down to a whole frame.
LONG GetPlayPosition(int method);
// Re-bases the device correction (from the device's count now, 0 when no device is open) and
// the clock so that the position playing now is position; MixPosition becomes position.
void SetPlayPosition(LONG position);
// Moves the position playing now on by `bytes`, for the device and the clock alike (the clock to
// the millisecond): a stretch of the stream the device went past without playing it.
void MovePositionOrigin(LONG bytes);
// Stops the device and throws away every block written to it; the position that was playing
// (the later of the clock's and the device's when the clock is trusted) carries on as the
// device's new count 0, and MixPosition becomes it.
void ResetDevice();

// The two values of PositionAdjust: device count plus or minus the offset.
LONG PositionSum(LONG devicePosition, LONG offset);
LONG PositionDifference(LONG devicePosition, LONG offset);

} // namespace wavemix
