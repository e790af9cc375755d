#pragma once
// The play flow's sound port on the window's mixer component.
#include "app/flow/SoundPort.h"

class TWaveMix;

class WaveMixPort : public SoundPort {
public:
    // `component` is the window's field for its mixer component, which reading the window's
    // layout fills; until then every operation fails, as the flow allows a port to.
    explicit WaveMixPort(TWaveMix* const& component);

    MixWave* OpenWave(const std::string& fileName) override;
    void Play(LONG channel, MixWave* wave, HWND notify, DWORD flags, WORD loops) override;
    void FreeWave(MixWave* wave) override;

private:
    TWaveMix& Component() const;

    TWaveMix* const& FComponent;
};
