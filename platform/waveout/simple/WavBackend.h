#pragma once
// Plays by the real clock like the null device and appends every byte played, in order, to a
// RIFF WAVE file at the path given (the argument), whose header is kept right as it grows.
#include "platform/waveout/Driver.h"

#include <memory>
#include <string>

namespace wavemix::waveout {
std::shared_ptr<Driver> MakeWavDriver(const std::string& argument);
} // namespace wavemix::waveout
