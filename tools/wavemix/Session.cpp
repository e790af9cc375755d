/*
 * Ties the manually clocked device, the mixer session and its waves to the lifetimes of objects.
 * Load and Free keep one list of names and waves, and the destructor frees what is left in it
 * before it closes the session. The render makes its OfflineDevice ahead of the ToolSession, so
 * the session is closed while that device is still installed.
 */
#include "tools/wavemix/Session.h"

#include "platform/files/PlainFile.h"
#include "platform/waveout/simple/ManualDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

OfflineDevice::OfflineDevice() {
    ManualDevice::Install();
}

OfflineDevice::~OfflineDevice() {
    ManualDevice::Uninstall();
}

ToolSession::ToolSession(const FormatOptions& format) {
    MixConfig config = MakeMixConfig(format);
    FHandle = WaveMixConfigInit(&config);
}

ToolSession::~ToolSession() {
    try {
        for (auto& [name, wave] : FWaves)
            WaveMixFreeWave(FHandle, wave);
        WaveMixCloseSession(FHandle);
    } catch (const EWaveMixError&) {
        // Nothing more can be done on the way out.
    }
}

MixWave* ToolSession::Load(const std::string& file) {
    // Names are compared as spelled, so "a.wav" and "./a.wav" load as two waves.
    for (auto& [name, wave] : FWaves)
        if (name == file)
            return wave;
    MixWave* wave = nullptr;
    try {
        wave = WaveMixOpenWave(FHandle, file.c_str(), nullptr, OPENWAVE_FILE);
    } catch (const EWaveMixError& error) {
        // The mixer's words say only that the file did not open; the reason follows them.
        if (!error.Message().starts_with("Failed to open wave file"))
            throw;
        const int fd = OpenPlainFile(file, O_RDONLY);
        // The file opens here, so there is no reason to add and the mixer's own error goes on
        // unchanged.
        if (fd >= 0) {
            ::close(fd);
            throw;
        }
        throw EWaveMixError(error.Message() + ": " + OpenFailureText(fd));
    }
    FWaves.emplace_back(file, wave);
    return wave;
}

void ToolSession::Free(MixWave* wave) {
    auto it = std::find_if(FWaves.begin(), FWaves.end(),
                           [wave](const auto& entry) { return entry.second == wave; });
    if (it == FWaves.end())
        return;
    // The entry goes first: if freeing throws, the destructor will not free the same wave again.
    FWaves.erase(it);
    WaveMixFreeWave(FHandle, wave);
}

PCMWAVEFORMAT OfflineSessionFormat(hMixSession session) {
    WaveMixActivate(session, 1);
    PCMWAVEFORMAT format = ManualDevice::Format();
    WaveMixActivate(session, 0);
    return format;
}

double Seconds(std::uint64_t bytes, const PCMWAVEFORMAT& format) {
    if (format.wf.nAvgBytesPerSec == 0)
        return 0;
    return static_cast<double>(bytes) / format.wf.nAvgBytesPerSec;
}
