#pragma once
// What became of the recording that the WAV recorder (WAVEOUT_DRIVER=wav:PATH) makes of
// everything played. A recording whose file cannot be written (a full disk) stops at once: the
// device plays on by the clock, so the program is not disturbed, the file is left holding
// exactly what its header claims, and one line on standard error says why.
#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

// Whether the latest recording of this process stopped that way. A program for which the
// recording is the point (a player told to record) asks after playing; the line on standard
// error is already written.
bool RecordingFailed();

} // namespace wavemix::waveout
