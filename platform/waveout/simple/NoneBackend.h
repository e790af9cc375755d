#pragma once
// No device at all: the count is 0 and every device number is refused.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace wavemix::waveout {
std::shared_ptr<Driver> MakeNoneDriver(const std::string& argument);
} // namespace wavemix::waveout
