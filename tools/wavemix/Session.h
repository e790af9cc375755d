#pragma once
// The mixer session of one run of the tool, and the offline device the offline commands use.
#include "tools/wavemix/Cli.h"
#include <wavemix/WaveMix.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Selects the manually clocked device (and its test clock) for as long as it lives, so that
// nothing depends on sound hardware or on real time.
class OfflineDevice {
public:
    OfflineDevice();
    ~OfflineDevice();
    OfflineDevice(const OfflineDevice&) = delete;
    OfflineDevice& operator=(const OfflineDevice&) = delete;
};

// A session made from the command line's format options. It frees every wave it loaded, then
// closes itself, when it goes; a failure on the way out is not reported (the run's outcome
// stands).
class ToolSession {
public:
    explicit ToolSession(const FormatOptions& format);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    hMixSession Handle() const { return FHandle; }
    // Loads the file once; later calls with the same name answer the same wave.
    MixWave* Load(const std::string& file);
    // Frees a wave this session loaded.
    void Free(MixWave* wave);

private:
    hMixSession FHandle;
    std::vector<std::pair<std::string, MixWave*>> FWaves;
};

// The session's output format, read from the offline device by claiming it for a moment. Only
// for sessions on the offline device, which must not hold the device at the call.
PCMWAVEFORMAT OfflineSessionFormat(hMixSession session);

// Seconds of sound in `bytes` of the format.
double Seconds(std::uint64_t bytes, const PCMWAVEFORMAT& format);
