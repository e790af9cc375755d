/*
 * Creates the mixer's one session and settles its output format, device and block size before any
 * sound is played. WaveMixInit passes a config with no flags set to WaveMixConfigInit, which
 * registers the window class, allocates the record, publishes it as CurrentSession and then fills
 * it. Settings come from the INI file, where the device's own section overrides "default", and a
 * valid caller config overrides the rate. The output device is only queried here, not opened.
 */
#include "mixer/Init.h"

#include "mixer/Pump.h"
#include "platform/heap/Heap.h"
#include "platform/profile/Profile.h"
#include "platform/resources/Resources.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace wavemix {

namespace {

inline constexpr WORD MIX_CONFIG_SIZE = 10;
inline constexpr LONG MIN_BLOCK_LENGTH = 512;
inline constexpr LONG MIN_BLOCK_COUNT = 2;
inline constexpr char UNKNOWN_DEVICE[] = "Unknown Device";

// The key's value read as a signed number, as the file holds it.
int ReadInt(const char* section, const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, MIX_INI_FILE));
}

// Any code other than 22 or 44 gives 11025, so an odd "SamplesPerSec" in the INI file still yields
// a usable rate.
DWORD SampleRateOf(int rateCode) {
    switch (rateCode) {
    case 22:
        return 22050;
    case 44:
        return 44100;
    default:
        return 11025;
    }
}

bool IsRateCode(WORD code) {
    return code == 11 || code == 22 || code == 44;
}

// Frees the record of a session refused after it was made.
[[noreturn]] void RefuseSession(MixSession* session, const std::string& message) {
    // Cleared before the raise, because WaveMixConfigInit refuses to run while CurrentSession is
    // set and a later attempt would fail.
    CurrentSession = nullptr;
    LocalFree(session);
    RaiseMixError(message);
}

} // namespace

void MixerSetUp() {
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = CallbackWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = CALLBACK_CLASS_NAME;
    if (RegisterClassA(&windowClass) == 0) {
        DWORD error = GetLastError();
        // The class outlives a session, so the next init in the same process finds it already
        // registered.
        if (error != ERROR_CLASS_ALREADY_EXISTS && error != ERROR_SUCCESS)
            RaiseMixError("Error registering class #" + std::to_string(error));
    }
}

LONG ReadBlockLength(LONG defaultLength, const PCMWAVEFORMAT& format) {
    int length = ReadInt(CurrentSession->DeviceName, "WaveBlockLen", 0);
    // 0 stands for a missing key. Any other value is clamped, so 100 becomes 512 and a negative
    // number does too.
    if (length != 0)
        return std::clamp<LONG>(length, MIN_BLOCK_LENGTH, BLOCK_DATA_SIZE);
    if (defaultLength != 0)
        return std::clamp<LONG>(defaultLength, MIN_BLOCK_LENGTH, BLOCK_DATA_SIZE);
    // 22050 gives 2 * 2048 = 4096; 44100 gives 8192, which the next line cuts to BLOCK_DATA_SIZE.
    LONG perRate = 2048 * static_cast<LONG>(format.wf.nSamplesPerSec / 11025);
    return std::min<LONG>(perRate, BLOCK_DATA_SIZE);
}

} // namespace wavemix

hMixSession WaveMixInit() {
    MixConfig config{};
    config.Size = MIX_CONFIG_SIZE;
    return WaveMixConfigInit(&config);
}

hMixSession WaveMixConfigInit(const MixConfig* config) {
    MixerSetUp();
    // Tested before the node pool or a record is touched, so a refused second init leaves the
    // running session as it was.
    if (CurrentSession != nullptr)
        RaiseMixError("Session already initialized");
    InitNodePool();
    // A config of another size is ignored as a whole, not refused: the session then gets the INI
    // settings.
    if (config != nullptr && config->Size != MIX_CONFIG_SIZE)
        config = nullptr;
    UINT deviceCount = waveOutGetNumDevs();
    if (deviceCount == 0)
        RaiseMixError("No wave output devices available");

    void* memory = LocalAlloc(LMEM_ZEROINIT, sizeof(MixSession));
    if (memory == nullptr)
        RaiseMixError(MIX_MEMORY_MESSAGE);
    // The record is plain data: default-initialising it keeps the zeros.
    auto* session = new (memory) MixSession;
    CurrentSession = session;
    SessionThread = std::this_thread::get_id();
    session->HeadMagic = SESSION_MAGIC;
    session->TailMagic = SESSION_MAGIC;
    // The zeroed record would read as eight open, empty channels, since a null queue means open.
    // Marking them closed matches the OpenChannelCount of 0.
    for (PlayNode*& slot : session->ChannelQueue)
        slot = CHANNEL_CLOSED;
    session->OutputFormat.wf.wFormatTag = WAVE_FORMAT_PCM;
    session->OutputFormat.wf.nChannels = 1;
    session->OutputFormat.wf.nSamplesPerSec = 11025;
    session->OutputFormat.wf.nAvgBytesPerSec = 11025;
    session->OutputFormat.wf.nBlockAlign = 1;
    session->OutputFormat.wBitsPerSample = 8;

    const int defaultRemix = ReadInt("default", "Remix", 1);
    const int defaultGoodWavePos = ReadInt("default", "GoodWavePos", 0);
    const int defaultWaveBlocks = ReadInt("default", "WaveBlocks", 3);
    // The mask rounds down to a multiple of 4: 1023 becomes 1020, and 3 becomes 0, which counts as
    // not set.
    const int defaultBlockLength = ReadInt("default", "WaveBlockLen", 0) & 0xFFFC;
    const int defaultSamplesPerSec = ReadInt("default", "SamplesPerSec", 11);

    session->DeviceId = ReadInt("general", "WaveOutDevice", 0);
    // With two devices, 0 and 1 are kept and 2 becomes -1, which as a UINT is WAVE_MAPPER, the
    // system's choice of device.
    if (static_cast<long long>(session->DeviceId) >= static_cast<long long>(deviceCount))
        session->DeviceId = -1;

    WAVEOUTCAPS caps{};
    // Zero-filled, and the copy below takes at most one byte less than its size, so the name is
    // always terminated.
    char deviceName[sizeof(session->DeviceName)] = {};
    if (waveOutGetDevCapsA(static_cast<UINT>(session->DeviceId), &caps, sizeof(WAVEOUTCAPS)) ==
        MMSYSERR_NOERROR) {
        // The device's name field need not hold its terminating NUL.
        std::memcpy(deviceName, caps.szPname,
                    strnlen(caps.szPname, std::min(sizeof(caps.szPname), sizeof(deviceName) - 1)));
    } else {
        // With the capabilities zeroed, the synchronous test below passes and stereo is not
        // granted.
        caps = WAVEOUTCAPS{};
        std::strcpy(deviceName, UNKNOWN_DEVICE);
    }

    if ((caps.dwSupport & WAVECAPS_SYNC) != 0)
        RefuseSession(session, std::string(deviceName) + " is a syncronous (blocking) " +
                                   "wave output device.  This will not permit audio to play "
                                   "while other " +
                                   "applications are running");
    // This section uses device names as keys; a nonzero value bars that device.
    if (ReadInt("not compatible", deviceName, 0) != 0)
        RefuseSession(session, std::string(deviceName) + " is not compatible with " +
                                   "the realtime wavemixer");

    // Must precede ReadBlockLength, which uses this name as its INI section.
    std::memcpy(session->DeviceName, deviceName, sizeof(deviceName));
    // Only 2 selects DelayNewPlay; every other value, 0 included, selects RemixBlocks.
    session->RemixProc =
        ReadInt(deviceName, "Remix", defaultRemix) == 2 ? DelayNewPlay : RemixBlocks;
    session->TrustDevicePosition =
        static_cast<BYTE>(ReadInt(deviceName, "GoodWavePos", defaultGoodWavePos));
    session->BlockCount = std::clamp(ReadInt(deviceName, "WaveBlocks", defaultWaveBlocks),
                                     MIN_BLOCK_COUNT, static_cast<int>(MAX_OUTPUT_BLOCKS));

    const DWORD configFlags = config != nullptr ? (config->Flags & 0xFF) : 0;
    // Stereo needs the flag, a request above 1 and a device with more than one channel; otherwise
    // the mono format set above stands.
    if (config != nullptr && (configFlags & MIXCONFIG_USE_CHANNELS) != 0 &&
        config->OutputChannels > 1 && caps.wChannels > 1) {
        session->OutputFormat.wf.nChannels = 2;
        session->OutputFormat.wf.nBlockAlign = 2;
    }
    int rateCode = ReadInt(deviceName, "SamplesPerSec", defaultSamplesPerSec);
    // An unknown code from the caller leaves the INI rate in force instead of falling to 11025.
    if (config != nullptr && (configFlags & MIXCONFIG_USE_RATE) != 0 &&
        IsRateCode(config->RateCode))
        rateCode = config->RateCode;
    session->OutputFormat.wf.nSamplesPerSec = SampleRateOf(rateCode);
    // Samples are 8-bit, so bytes per second are channels times rate: 2 * 22050 = 44100.
    session->OutputFormat.wf.nAvgBytesPerSec =
        session->OutputFormat.wf.nChannels * session->OutputFormat.wf.nSamplesPerSec;

    // Comes last because the fallback length depends on the final sample rate.
    session->BlockLength = ReadBlockLength(defaultBlockLength, session->OutputFormat);
    return session;
}
