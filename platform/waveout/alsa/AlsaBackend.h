#pragma once
// ALSA: device 0 is the "default" PCM (which reaches the sound server where one runs), then one
// device per sound card, named from the card. The count is 0 when neither opens.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace wavemix::waveout {

std::shared_ptr<Driver> MakeAlsaDriver(const std::string& argument);

// Underruns recovered while blocks were waiting, in this process so far: a device whose feed
// fell behind. Running dry because nothing was written is not one.
unsigned AlsaUnderruns();

} // namespace wavemix::waveout
