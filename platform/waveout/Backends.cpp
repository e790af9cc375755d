#include "platform/waveout/Backends.h"

#include "platform/text/MessageText.h"
#include "platform/waveout/simple/NoneBackend.h"
#include "platform/waveout/simple/NullBackend.h"
#include "platform/waveout/simple/WavBackend.h"
#if LUMEKO_WITH_ALSA
#include "platform/waveout/alsa/AlsaBackend.h"
#endif
#if LUMEKO_WITH_PIPEWIRE
#include "platform/waveout/pipewire/PipeWireBackend.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace wavemix::waveout {

namespace {

const BackendEntry kBackends[] = {
#if LUMEKO_WITH_PIPEWIRE
    {"pipewire", nullptr, &MakePipeWireDriver},
#endif
#if LUMEKO_WITH_ALSA
    {"alsa", nullptr, &MakeAlsaDriver},
#endif
    {"null", nullptr, &MakeNullDriver},         {"wav", "PATH", &MakeWavDriver},
    {"none", nullptr, &MakeNoneDriver},
};

// Without a setting: PipeWire where its server answers (the desktop's own sound server, spoken
// to natively), else ALSA, which reaches PulseAudio or a sound card.
std::string DefaultSetting() {
#if LUMEKO_WITH_PIPEWIRE
    if (PipeWireAnswers())
        return "pipewire";
#endif
    return "alsa";
}

std::mutex selectionLock;
std::shared_ptr<Driver> overrideDriver;
std::string cachedSetting;
std::shared_ptr<Driver> cachedDriver;

std::shared_ptr<Driver> MakeFromSetting(const std::string& setting) {
    std::string name = setting;
    std::string argument;
    bool hasArgument = false;
    if (auto colon = setting.find(':'); colon != std::string::npos) {
        name = setting.substr(0, colon);
        argument = setting.substr(colon + 1);
        hasArgument = true;
    }
    for (const BackendEntry& entry : kBackends) {
        if (name != entry.name)
            continue;
        if ((entry.argument != nullptr) != hasArgument || (hasArgument && argument.empty()))
            break;
        return entry.create(argument);
    }
    // Falling back to some other backend would hide a broken setup; say so once instead.
    std::string known;
    for (const BackendEntry& entry : kBackends)
        known += std::string(known.empty() ? "" : ", ") + entry.name +
                 (entry.argument != nullptr ? std::string(":") + entry.argument : "");
    std::fprintf(stderr,
                 "WAVEOUT_DRIVER=%s: no such output driver in this build (%s); no output device\n",
                 EscapedText(setting).c_str(), known.c_str());
    return MakeNoneDriver({});
}

} // namespace

std::span<const BackendEntry> Backends() {
    return kBackends;
}

std::shared_ptr<Driver> CurrentDriver() {
    std::lock_guard lock(selectionLock);
    if (overrideDriver)
        return overrideDriver;
    const char* env = std::getenv("WAVEOUT_DRIVER");
    // Unset, the choice is made once: asking the server again on every call would cost a
    // connection each time.
    std::string setting = (env != nullptr && *env != '\0') ? env : "";
    if (!cachedDriver || setting != cachedSetting) {
        cachedDriver = MakeFromSetting(setting.empty() ? DefaultSetting() : setting);
        cachedSetting = setting;
    }
    return cachedDriver;
}

void OverrideDriver(std::shared_ptr<Driver> driver) {
    std::lock_guard lock(selectionLock);
    overrideDriver = std::move(driver);
}

} // namespace wavemix::waveout
