/*
 * Sets up a mixer session on the manual device with a private settings folder, and takes both down
 * again. The folder and WINDIR are in place before WaveMixInit, and the device is installed before
 * the mixer starts. WINDIR and the device belong to the whole process, so sessions must not
 * overlap.
 */
#include "bench/BenchSession.h"

#include "mixer/MixMemory.h"
#include "platform/waveout/ManualDevice.h"
#include "tests/support/MixerCalls.h"
#include "tests/support/PcmFormat.h"
#include <wavemix/platform/messages/Messages.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

BenchSession::BenchSession(const std::string& ini) {
    // mkdtemp writes the final name into this array.
    char folder[] = "/tmp/lumeko-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot make a settings folder");
    FSettings = folder;
    if (!ini.empty()) {
        std::ofstream file(FSettings / "WAVEMIX.INI", std::ios::binary);
        file << ini;
    }
    setenv("WINDIR", folder, 1);
    ManualDevice::Install();
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
}

// Waves go while the session handle is still valid; the pump then delivers what closing posted,
// before the device is removed.
BenchSession::~BenchSession() {
    for (MixWave* wave : FWaves)
        WaveMixFreeWave(FHandle, wave);
    WaveMixCloseSession(FHandle);
    Pump();
    ManualDevice::Uninstall();
    unsetenv("WINDIR");
    std::error_code ignored;
    std::filesystem::remove_all(FSettings, ignored);
}

// One byte is one sample at 11025 Hz, so 11025 bytes last a second.
MixWave* BenchSession::MakeWave(const std::vector<BYTE>& samples) {
    auto* wave = static_cast<MixWave*>(MixGlobalAlloc(sizeof(MixWave), true));
    auto* data = static_cast<BYTE*>(MixGlobalAlloc(samples.size(), false));
    if (wave == nullptr || data == nullptr)
        throw std::bad_alloc();
    std::memcpy(data, samples.data(), samples.size());
    wave->Format = Pcm(1, 11025, 8);
    wave->Header.lpData = reinterpret_cast<char*>(data);
    wave->Header.dwBufferLength = static_cast<DWORD>(samples.size());
    std::strcpy(wave->Name, "bench");
    FWaves.push_back(wave);
    return wave;
}

void BenchSession::Play(LONG channel, MixWave* wave, DWORD flags, WORD loops) {
    MixPlayParams params = PlayRequest(FHandle, channel, wave, flags, loops);
    WaveMixPlay(&params);
}

void BenchSession::Pump() {
    // Repeats because a handled message may post another.
    while (DispatchPendingMessages() > 0) {
    }
}

std::vector<BYTE> NoiseBytes(std::size_t n, unsigned seed) {
    std::vector<BYTE> bytes(n);
    unsigned state = seed * 2654435761u + 12345u;
    for (BYTE& b : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes every time; seed 0 starts with
        // 220. The low bits of such a generator repeat quickly, hence the shift.
        state = state * 1103515245u + 12345u;
        b = static_cast<BYTE>(state >> 16);
    }
    return bytes;
}
