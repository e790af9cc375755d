#pragma once
// PipeWire, natively: one device, a playback stream on the server's default sink, which carries
// the program's identity (StreamIdentity.h). The count is 0 when no PipeWire server answers
// with a sink for sound.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace wavemix::waveout {

std::shared_ptr<Driver> MakePipeWireDriver(const std::string& argument);

// Servers lost under blocks that were still to play, in this process so far: each one a gap
// the listener heard.
unsigned PipeWireDropOuts();

// Whether a PipeWire server answers this process now with a sink for sound (libpipewire is
// there, its socket takes a connection, and an Audio/Sink node is among its objects): the
// backend chosen when WAVEOUT_DRIVER names none.
bool PipeWireAnswers();

} // namespace wavemix::waveout
