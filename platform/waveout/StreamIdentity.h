#pragma once
// The identity a program gave its streams (waveOutSetIdentity), with its defaults
// (PluginIdentity.h has the same for ALSA's plugins).
#include <wavemix/platform/waveout/StreamIdentity.h>

#include <string>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

struct StreamIdentity {
    std::string applicationName; // never empty: the executable's name by default
    std::string iconName;
    std::string mediaRole;
    std::string mediaName; // never empty: the application's name by default
};

StreamIdentity CurrentIdentity();

} // namespace wavemix::waveout
