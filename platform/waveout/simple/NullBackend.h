#pragma once
// Plays by the real clock and throws the bytes away: for machines without sound and soak runs.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace wavemix::waveout {
std::shared_ptr<Driver> MakeNullDriver(const std::string& argument);
} // namespace wavemix::waveout
