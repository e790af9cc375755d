#pragma once
// A mixer session for the benchmarks: the manually clocked device (nothing plays unless asked,
// so every figure is of the mixer alone), a settings folder of its own for "WAVEMIX.INI", and
// waves made straight from sample bytes.
#include "mixer/MixRecords.h"

#include <filesystem>
#include <string>
#include <vector>

class BenchSession {
public:
    // ini: the text of "WAVEMIX.INI" (empty: none). Opens every channel.
    explicit BenchSession(const std::string& ini);
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    hMixSession Handle() const { return FHandle; }
    MixSession& Session() const { return *CurrentSession; }

    // A wave holding exactly these samples, freed with the session.
    MixWave* MakeWave(const std::vector<BYTE>& samples);
    void Play(LONG channel, MixWave* wave, DWORD flags, WORD loops);
    // Dispatches every message the device has posted so far.
    static void Pump();

private:
    std::filesystem::path FSettings;
    hMixSession FHandle = nullptr;
    std::vector<MixWave*> FWaves;
};

// n bytes of noise from seed, as loud sound looks to the mixer.
std::vector<BYTE> NoiseBytes(std::size_t n, unsigned seed);
