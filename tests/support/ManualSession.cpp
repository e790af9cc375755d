#include "tests/support/ManualSession.h"

#include "mixer/MixMemory.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/MixerCalls.h"
#include "tests/support/PcmFormat.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

ManualSession::ManualSession(const std::string& stem) : FFolder(stem) {
    setenv("WINDIR", FFolder.Folder().c_str(), 1);
    ManualDevice::Install();
}

ManualSession::~ManualSession() {
    Close();
    ManualDevice::Uninstall();
    unsetenv("WINDIR");
}

void ManualSession::WriteIni(const std::string& text) const {
    std::ofstream(Folder() / "WAVEMIX.INI", std::ios::binary | std::ios::trunc) << text;
}

hMixSession ManualSession::Start(const MixConfig* config) {
    FHandle = config != nullptr ? WaveMixConfigInit(config) : WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
    return FHandle;
}

hMixSession ManualSession::StartWithChannels(int count) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    // A count of 0 leaves all channels unopened, for tests that need a session in that state.
    if (count > 0)
        WaveMixOpenChannel(FHandle, count, CHANNELS_FIRST);
    return FHandle;
}

MixWave* ManualSession::MakeWave(const std::vector<BYTE>& samples) {
    auto* wave = static_cast<MixWave*>(MixGlobalAlloc(sizeof(MixWave), true));
    auto* data = static_cast<BYTE*>(MixGlobalAlloc(samples.size(), false));
    if (wave == nullptr || data == nullptr)
        throw std::bad_alloc();
    std::memcpy(data, samples.data(), samples.size());
    wave->Format = Pcm(1, 11025, 8);
    wave->Header.lpData = reinterpret_cast<char*>(data);
    wave->Header.dwBufferLength = static_cast<DWORD>(samples.size());
    std::strcpy(wave->Name, "test");
    // Known to the session as a loaded wave is.
    LoadedWaves.push_back(wave);
    FWaves.push_back(wave);
    return wave;
}

MixWave* ManualSession::LoadWave(const std::vector<char>& image) {
    MixWave* wave = OpenMemoryWave(CurrentSession, image);
    FWaves.push_back(wave);
    return wave;
}

void ManualSession::FreeWave(MixWave* wave) {
    // Taken off the list first, or Close would free the wave a second time.
    FWaves.erase(std::remove(FWaves.begin(), FWaves.end(), wave), FWaves.end());
    WaveMixFreeWave(CurrentSession, wave);
}

MixPlayParams ManualSession::Request(LONG channel, MixWave* wave, DWORD flags, WORD loops,
                                     HWND notify) const {
    return PlayRequest(FHandle, channel, wave, flags, loops, notify);
}

void ManualSession::Play(LONG channel, MixWave* wave, DWORD flags, WORD loops, HWND notify) {
    MixPlayParams params = Request(channel, wave, flags, loops, notify);
    WaveMixPlay(&params);
}

void ManualSession::Close() {
    if (CurrentSession != nullptr) {
        hMixSession live = CurrentSession;
        // Those of an earlier session went with it.
        for (MixWave* wave : FWaves)
            if (std::find(LoadedWaves.begin(), LoadedWaves.end(), wave) != LoadedWaves.end())
                WaveMixFreeWave(live, wave);
        FWaves.clear();
        WaveMixCloseSession(live);
    }
    // A session closed with waves still loaded has freed them itself.
    FWaves.clear();
    FHandle = nullptr;
    Pump();
}

void ManualSession::Pump() {
    // Goes on until a pass dispatches nothing, because handling one message can queue another.
    while (DispatchPendingMessages() > 0) {
    }
}

DWORD ManualSession::PlayBytes(DWORD n) {
    DWORD played = ManualDevice::Play(n);
    Pump();
    return played;
}

bool ManualSession::PlayToTheEnd() {
    // Handling messages can queue further blocks, so the end is reached only when a round plays
    // nothing and the queue is still empty after the pump. The bound lets a stream that never ends
    // answer false.
    for (int round = 0; round < 10000; ++round) {
        DWORD played = ManualDevice::PlayAll();
        Pump();
        if (played == 0 && ManualDevice::QueuedBytes() == 0)
            return true;
    }
    return false;
}

std::vector<BYTE> Ramp(std::size_t n, int seed) {
    std::vector<BYTE> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Values run from 3 to 252 and the pattern repeats every 250 samples: seed 1 starts 40,
        // 47, 54. A 128 becomes 129.
        int v = static_cast<int>((static_cast<std::size_t>(seed) * 37 + i * 7) % 250) + 3;
        bytes[i] = static_cast<BYTE>(v == 128 ? 129 : v);
    }
    return bytes;
}

std::vector<BYTE> Noise(std::size_t n, unsigned seed) {
    std::vector<BYTE> bytes(n);
    unsigned state = seed * 2654435761u + 12345u;
    for (BYTE& b : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes each time. The sample comes
        // from bits 16 to 23, as the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        b = static_cast<BYTE>((state >> 16) & 0xFF);
        if (b == 128)
            b = 127;
    }
    return bytes;
}
