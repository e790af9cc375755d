// The public functions: every check that does not depend on the backend is made here, once.
#include <wavemix/platform/waveout/WaveOut.h>

#include "platform/waveout/Backends.h"
#include "platform/waveout/BlockQueue.h"
#include <wavemix/platform/messages/Messages.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

using waveout::CurrentDriver;
using waveout::Device;
using waveout::Driver;
using waveout::LoadFlags;

namespace wavemix {

namespace {

struct OpenDevice {
    std::shared_ptr<Device> device;
    std::shared_ptr<Driver> driver; // outlives its devices
};

std::mutex registryLock;
// Keyed by the handle's pointer value, so a stale handle is looked up without being dereferenced.
std::unordered_map<WaveOutObject*, OpenDevice> openDevices;

// A handle that is not (or no longer) open answers nil, never a dangling device.
std::shared_ptr<Device> Find(HWAVEOUT handle) {
    // The shared_ptr answered keeps the device alive through the caller's call, even when
    // waveOutClose erases the entry meanwhile. The lock covers the lookup alone, so a slow device
    // call does not hold up other handles.
    std::lock_guard lock(registryLock);
    auto it = openDevices.find(handle);
    return it == openDevices.end() ? nullptr : it->second.device;
}

// WAVE_MAPPER stands for the first device; anything else must be below the count.
bool MapDevice(Driver& driver, UINT& device) {
    UINT count = driver.Count();
    if (device == WAVE_MAPPER)
        device = 0;
    // With no devices, WAVE_MAPPER becomes 0 and 0 < 0 fails, so callers answer a bad device id.
    return device < count;
}

void StoreFlags(WAVEHDR* header, DWORD flags) {
    // Release order: a thread that reads these flags with acquire also sees what was written
    // before them.
    std::atomic_ref<DWORD>(header->dwFlags).store(flags, std::memory_order_release);
}

MMRESULT CheckHeader(LPWAVEHDR header, UINT headerSize) {
    if (header == nullptr || headerSize != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

} // namespace

namespace waveout {

// Accepts 8- or 16-bit PCM, mono or stereo, 1000 to 192000 Hz, with derived fields that agree:
// 16-bit stereo at 44100 Hz needs nBlockAlign 4 and nAvgBytesPerSec 176400. A frame is therefore 1
// to 4 bytes, which AlsaDevice relies on when it divides by the rate and completes split frames in
// its four-byte FCarry.
bool FormatIsPlayable(const PCMWAVEFORMAT& format) {
    const WAVEFORMAT& wf = format.wf;
    if (wf.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (wf.nChannels < 1 || wf.nChannels > 2)
        return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        return false;
    if (wf.nSamplesPerSec < 1000 || wf.nSamplesPerSec > 192000)
        return false;
    DWORD align = wf.nChannels * (format.wBitsPerSample / 8u);
    return wf.nBlockAlign == align && wf.nAvgBytesPerSec == wf.nSamplesPerSec * align;
}

void SetProductName(WAVEOUTCAPS& caps, const char* name) {
    // Zeroing the field and copying one byte less than its size keeps the name terminated; a
    // longer name is cut.
    std::memset(caps.szPname, 0, sizeof caps.szPname);
    std::strncpy(caps.szPname, name, sizeof caps.szPname - 1);
}

} // namespace waveout

bool WaveHeaderDone(const WAVEHDR* header) {
    return header != nullptr && (LoadFlags(header) & WHDR_DONE) != 0;
}

UINT waveOutGetNumDevs() {
    return CurrentDriver()->Count();
}

MMRESULT waveOutGetDevCapsA(UINT deviceId, WAVEOUTCAPS* caps, UINT capsSize) {
    if (caps == nullptr || capsSize != sizeof(WAVEOUTCAPS))
        return MMSYSERR_INVALPARAM;
    auto driver = CurrentDriver();
    if (!MapDevice(*driver, deviceId))
        return MMSYSERR_BADDEVICEID;
    // Filled apart from the caller's structure, which stays untouched when the driver fails.
    WAVEOUTCAPS filled{};
    MMRESULT result = driver->Caps(deviceId, filled);
    if (result == MMSYSERR_NOERROR)
        *caps = filled;
    return result;
}

MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT deviceId, const WAVEFORMAT* format,
                     DWORD_PTR dwCallback, DWORD_PTR /*dwInstance*/, DWORD flags) {
    if (format == nullptr)
        return MMSYSERR_INVALPARAM;
    DWORD callbackKind = flags & CALLBACK_TYPEMASK;
    // Just the null and window callbacks are supported; another callback kind or an unknown flag
    // is refused before a driver is asked for.
    if ((flags & ~(CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY)) != 0 ||
        (callbackKind != CALLBACK_NULL && callbackKind != CALLBACK_WINDOW))
        return MMSYSERR_INVALFLAG;
    auto driver = CurrentDriver();
    if (!MapDevice(*driver, deviceId))
        return MMSYSERR_BADDEVICEID;
    // Must come before the copy below, which reads past the common WAVEFORMAT part: only the PCM
    // tag says that the sample size is there.
    if (format->wFormatTag != WAVE_FORMAT_PCM)
        return WAVERR_BADFORMAT;
    // A PCM format carries its sample size right behind the common part.
    PCMWAVEFORMAT pcm;
    std::memcpy(&pcm, format, sizeof pcm);
    if (!waveout::FormatIsPlayable(pcm))
        return WAVERR_BADFORMAT;
    // A query ends here, before the handle and the window are checked, so a program may ask about
    // a format with a null handle, and nothing is opened.
    if ((flags & WAVE_FORMAT_QUERY) != 0)
        return driver->Query(deviceId, pcm);

    if (handle == nullptr)
        return MMSYSERR_INVALPARAM;
    waveout::Notify notify;
    if (callbackKind == CALLBACK_WINDOW) {
        notify.window = reinterpret_cast<HWND>(dwCallback);
        // Checked before opening, so that a bad window leaves no device to close again.
        if (!IsWindow(notify.window))
            return MMSYSERR_INVALPARAM;
    }
    // The handle is the device object; it is known before the device starts reporting.
    std::unique_ptr<Device> opened;
    MMRESULT result = driver->Open(deviceId, pcm, notify, opened);
    if (result != MMSYSERR_NOERROR)
        return result;
    // Read before the move below, which leaves `opened` empty.
    HWAVEOUT made = opened.get();
    {
        // Entered before the handle reaches the caller, so the first call made with it finds the
        // device. The failures above return without writing to *handle.
        std::lock_guard lock(registryLock);
        openDevices.emplace(made, OpenDevice{std::shared_ptr<Device>(std::move(opened)), driver});
    }
    *handle = made;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // A device that refuses, as AlsaDevice does while blocks are queued, stays in the registry,
    // and its handle goes on working.
    MMRESULT result = device->Close();
    if (result != MMSYSERR_NOERROR)
        return result;
    // Declared outside the locked scope, so that a device whose last reference this is gets
    // destroyed after registryLock is released. AlsaDevice's destructor joins its writer thread
    // and closes the PCM; under the lock, that would hold up calls on every other handle.
    OpenDevice gone;
    {
        std::lock_guard lock(registryLock);
        auto it = openDevices.find(handle);
        // Two closes may both get past Find; the second then finds the entry gone and still
        // answers success.
        if (it != openDevices.end()) {
            gone = std::move(it->second);
            openDevices.erase(it);
        }
    }
    return MMSYSERR_NOERROR; // the device goes when the last caller lets go of it
}

namespace {

// Preparing and unpreparing differ only in the device's call and the flag they leave; a header
// still queued may be neither.
MMRESULT SetPrepared(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize, bool prepared) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(header, headerSize); r != MMSYSERR_NOERROR)
        return r;
    DWORD flags = LoadFlags(header);
    if ((flags & WHDR_INQUEUE) != 0)
        return WAVERR_STILLPLAYING;
    // The device goes first: when it refuses, the header's flags stay as they were.
    if (MMRESULT r = prepared ? device->Prepare(header) : device->Unprepare(header);
        r != MMSYSERR_NOERROR)
        return r;
    // Only the prepared bit changes; others, such as WHDR_DONE, are kept as read above.
    StoreFlags(header, prepared ? (flags | WHDR_PREPARED) : (flags & ~WHDR_PREPARED));
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    return SetPrepared(handle, header, headerSize, true);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    return SetPrepared(handle, header, headerSize, false);
}

MMRESULT waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = CheckHeader(header, headerSize); r != MMSYSERR_NOERROR)
        return r;
    DWORD flags = LoadFlags(header);
    // The flag SetPrepared leaves is the proof of preparation, so a header must be zeroed or
    // prepared before it gets here.
    if ((flags & WHDR_PREPARED) == 0)
        return WAVERR_UNPREPARED;
    if ((flags & WHDR_INQUEUE) != 0)
        return WAVERR_STILLPLAYING; // linking it twice would loop the queue
    // An empty block may have no data pointer; one with a length may not, since the device would
    // read from null.
    if (header->lpData == nullptr && header->dwBufferLength != 0)
        return MMSYSERR_INVALPARAM;
    return device->Write(header);
}

MMRESULT waveOutPause(HWAVEOUT handle) {
    auto device = Find(handle);
    return device ? device->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
    auto device = Find(handle);
    return device ? device->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    auto device = Find(handle);
    return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, LPMMTIME time, UINT timeSize) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (time == nullptr || timeSize != sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    DWORD bytes = 0;
    MMRESULT result = device->Position(bytes);
    // The answer is in bytes whatever unit the caller asked for in wType, so callers must look at
    // wType afterwards. It is filled in on failure too: a lost AlsaDevice reports its last
    // position along with MMSYSERR_NOTENABLED.
    time->wType = TIME_BYTES;
    time->u.cb = bytes;
    return result;
}

BOOL sndPlaySoundA(const char* /*soundName*/, UINT /*flags*/) {
    return TRUE_;
}

} // namespace wavemix
