#pragma once
// ALSA: device 0 is the "default" PCM, then one device per sound card.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace waveout {
std::shared_ptr<Driver> MakeAlsaDriver(const std::string& argument);
}
