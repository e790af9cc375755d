#pragma once
// What a backend implements. The public functions in WaveOut.cpp check handles, records and
// flags, map WAVE_MAPPER, and call these with arguments that are already sound: a device
// number below Count(), a PCM format that passed FormatIsPlayable, a prepared header that is
// not queued. Private to platform/waveout.
#include <wavemix/platform/waveout/WaveOut.h>

#include <memory>

namespace wavemix {
// The object behind an HWAVEOUT. Backends derive their devices from Device, never from this.
struct WaveOutObject {
    virtual ~WaveOutObject() = default;
};
} // namespace wavemix

namespace wavemix::waveout {

// Where a device reports finished blocks. The handle is the device itself: each device puts
// its own address here when it is made.
struct Notify {
    HWND window = nullptr; // nil: CALLBACK_NULL, nobody is told
    HWAVEOUT handle = nullptr;
};

// What every device does with the blocks it is given, whatever it plays on:
// - Blocks play in the order written, without gaps across them; a block may end inside a frame,
//   and the next one completes that frame.
// - A block is done once it has played: once the device's played position (what the sound
//   server or card reports as played, e.g. snd_pcm_delay subtracted from what was handed over,
//   or a server's own play position) has passed the block's last byte. Not when the bytes are
//   handed to a library or server that plays them later: a program learns that its sound is
//   over from the last block's done, so it must not come before that sound is heard, nor
//   (because nothing else may wake the program) much after: one period at most, 30 ms.
// - Done means: WHDR_INQUEUE cleared and WHDR_DONE set with release ordering (LoadFlags,
//   CompleteBlock), then MM_WOM_DONE posted to the notify window; the header is not touched
//   after that. Blocks are done in the order written, blocks of no length in their place.
// - Whatever thread of the device posts the done must wake for it by itself: it sleeps until the
//   next block is due by the played position, never polls in a busy loop, and allocates
//   nothing on its way.
// - Reset hands every block back at once, played or not, each done and reported, and starts the
//   position at 0 again. Close refuses (WAVERR_STILLPLAYING) while any block is not done.
// - Pause stops taking blocks; what has been taken may still play out and be done.
// - Position counts the bytes played since open or the last reset: it never goes back, counts
//   no silence the device put in of its own, and goes on across a device opened again. A
//   device that loses its output (a server gone) hands every block back and counts them played.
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
