#pragma once
// The one table of backends and the choice among them. WAVEOUT_DRIVER names the backend:
// "pipewire", "alsa", "null", "wav:PATH", "none". Unset or empty, it is "pipewire" when a
// PipeWire server with a sink for sound answers the process at its first call, else "alsa".
// A name that is not in the table gives no device at all (and one line on standard error),
// never another backend.
// The manual device is not in the table: only ManualDevice::Install() selects it.
#include "platform/waveout/Driver.h"

#include <memory>
#include <span>
#include <string>

namespace wavemix::waveout {

struct BackendEntry {
    const char* name;
    const char* argument; // nil: selected as "name"; else as "name:ARGUMENT", not empty
    std::shared_ptr<Driver> (*create)(const std::string& argument);
};

std::span<const BackendEntry> Backends();

// The driver that the next call goes to: the override when one is set, else the backend that
// WAVEOUT_DRIVER names now (made anew only when the variable's value changes).
std::shared_ptr<Driver> CurrentDriver();
// Puts a driver in front of WAVEOUT_DRIVER for the whole process; nil removes it.
void OverrideDriver(std::shared_ptr<Driver> driver);

} // namespace wavemix::waveout
