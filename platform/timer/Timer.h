#pragma once
// The millisecond clock. Monotonic, unsigned 32 bits, wrapping round after about 49.7 days, so
// callers subtract two readings in unsigned arithmetic and never compare them directly.
//
// Tests replace it with a clock that moves only when told to (the manual output device moves
// it as it plays), so that anything computed from the clock is exact and repeatable.
#include <wavemix/platform/base/Types.h>

namespace wavemix {

DWORD timeGetTime();

// From now on timeGetTime() answers startMs until AdvanceTestClock moves it.
void UseTestClock(DWORD startMs);
// Moves the test clock forward by ms (wrapping round like the real one). Ignored while the
// system clock is in use. Safe from any thread.
void AdvanceTestClock(DWORD ms);
// Back to the system's monotonic clock.
void UseSystemClock();
bool IsTestClockInUse();

// Blocks the calling thread for ms milliseconds. While the test clock is in use it returns at
// once and advances the test clock by ms instead, so a pause in code under test costs nothing.
void Sleep(DWORD ms);

} // namespace wavemix
