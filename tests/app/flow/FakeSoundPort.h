#pragma once
// A sound port that writes down its calls and fails where the test tells it to, the way the
// mixer does: missing files, plays and frees without a wave, or everything.
#include "app/flow/SoundPort.h"
#include <wavemix/platform/base/Exception.h>

#include <set>
#include <string>
#include <vector>

class FakeSoundPort : public SoundPort {
public:
    std::vector<std::string> Calls;
    std::set<std::string> MissingFiles; // file names OpenWave fails on
    bool FailEverything = false;

    MixWave* OpenWave(const std::string& fileName) override {
        Calls.push_back("open " + fileName);
        if (FailEverything || MissingFiles.count(fileName))
            throw Exception("Unable to open the wave file");
        FOpened.push_back(fileName);
        return WaveAt(FOpened.size() - 1);
    }
    void Play(LONG channel, MixWave* wave, HWND notify, DWORD flags, WORD loops) override {
        Calls.push_back("play " + std::to_string(channel) + " " + Name(wave) +
                        (notify ? " notify" : "") + " flags " + std::to_string(flags) + " loops " +
                        std::to_string(loops));
        if (FailEverything)
            throw Exception("The specified channel was not open");
        if (!wave)
            throw Exception("nil wave pointer passed to WaveMixPlay!");
    }
    void FreeWave(MixWave* wave) override {
        Calls.push_back("free " + Name(wave));
        if (FailEverything || !wave)
            throw Exception("The given pointer was not valid");
    }

    // "none", or the name (without folder) of the file the wave was opened from.
    std::string Name(MixWave* wave) const {
        for (std::size_t i = 0; i < FOpened.size(); ++i)
            if (wave == WaveAt(i))
                return FOpened[i].substr(FOpened[i].rfind('/') + 1);
        return wave ? "unknown" : "none";
    }

    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(Calls);
        return calls;
    }

private:
    MixWave* WaveAt(std::size_t i) const {
        return reinterpret_cast<MixWave*>(const_cast<char*>(&FHandles[i % sizeof FHandles]));
    }
    char FHandles[16] = {};
    std::vector<std::string> FOpened;
};
