#pragma once
// What the output devices of this process lost: each drop-out is a moment a device had blocks
// waiting and its sound still ran dry (an underrun), or its output failed under them (its sound
// server died), so the listener heard a gap. Running dry because nothing was written is not
// one. A player says so after playing.
#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

// Drop-outs counted in this process so far.
unsigned DropOuts();

} // namespace wavemix::waveout
