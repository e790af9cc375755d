#pragma once
// What a backend implements. The public functions in WaveOut.cpp check handles, records and
// flags, map WAVE_MAPPER, and call these with arguments that are already sound: a device
// number below Count(), a PCM format that passed FormatIsPlayable, a prepared header that is
// not queued. Private to platform/waveout.
#include <wavemix/platform/waveout/WaveOut.h>

#include <memory>

// The object behind an HWAVEOUT. Backends derive their devices from Device, never from this.
struct WaveOutObject {
    virtual ~WaveOutObject() = default;
};

namespace wavemix::waveout {

// Where a device reports finished blocks. The handle is the device itself: each device puts
// its own address here when it is made.
struct Notify {
    HWND window = nullptr; // nil: CALLBACK_NULL, nobody is told
    HWAVEOUT handle = nullptr;
};

class Device : public WaveOutObject {
public:
    // A chance to refuse (the manual device's failure switch); the flags are handled outside.
    virtual MMRESULT Prepare(WAVEHDR*) { return MMSYSERR_NOERROR; }
    virtual MMRESULT Unprepare(WAVEHDR*) { return MMSYSERR_NOERROR; }
    virtual MMRESULT Write(WAVEHDR* header) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    virtual MMRESULT Reset() = 0;
    virtual MMRESULT Position(DWORD& bytes) = 0;
    // WAVERR_STILLPLAYING while blocks are queued; otherwise stops everything. The object is
    // destroyed right after a successful Close.
    virtual MMRESULT Close() = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual UINT Count() = 0;
    virtual MMRESULT Caps(UINT device, WAVEOUTCAPS& caps) = 0;
    virtual MMRESULT Query(UINT device, const PCMWAVEFORMAT& format) = 0;
    virtual MMRESULT Open(UINT device, const PCMWAVEFORMAT& format, const Notify& notify,
                          std::unique_ptr<Device>& opened) = 0;
};

// 8 or 16 bits, 1 or 2 channels, a sane rate, block align and byte rate that agree.
bool FormatIsPlayable(const PCMWAVEFORMAT& format);

// Copies name into the 32-byte product name field, cut to 31 characters.
void SetProductName(WAVEOUTCAPS& caps, const char* name);

} // namespace wavemix::waveout
