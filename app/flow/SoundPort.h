#pragma once
// The three sound operations the play flow uses; the window's mixer component provides them.
// Every failure is an exception (of any type derived from std::exception); the flow catches
// and drops them all, so a port that cannot sound leaves the toy silent and nothing else.
#include <wavemix/platform/base/Types.h>

#include <string>

struct MixWave; // a loaded wave, owned by whoever opened it until it is freed

class SoundPort {
public:
    virtual ~SoundPort() = default;

    // Loads the wave file `fileName` (a full path, bytes as the file system takes them).
    virtual MixWave* OpenWave(const std::string& fileName) = 0;
    // Queues `wave` on mixer channel `channel`. `notify` is the window to tell when the play has
    // ended (none: nullptr); the flow passes none, flags 0 and loops 0.
    virtual void Play(LONG channel, MixWave* wave, HWND notify, DWORD flags, WORD loops) = 0;
    // Drops the wave's queued plays and releases it.
    virtual void FreeWave(MixWave* wave) = 0;
};
