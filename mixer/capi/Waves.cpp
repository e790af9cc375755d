// Loading and freeing waves through the C interface.
#include "mixer/capi/Session.h"
#include "mixer/capi/Status.h"

#include <wavemix/platform/mmio/MmioInfo.h>

#include <limits>

using wavemix::capi::Fail;
using wavemix::capi::Guarded;
using wavemix::capi::LiveSession;

extern "C" {

// The flag test rejects only foreign bits: 0, or both permitted bits together, passes and reaches
// WaveMixOpenWave unchanged.
int wavemix_open_wave(wavemix_session* session, const char* source, uint32_t flags,
                      wavemix_wave** wave) {
    if (wave == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    *wave = nullptr;
    // A memory image needs its size, which only wavemix_open_wave_memory is given.
    if ((flags & ~(WAVEMIX_OPENWAVE_FILE | WAVEMIX_OPENWAVE_RESOURCE)) != 0)
        return Fail(WAVEMIX_E_ARGUMENT, "Invalid Flags");
    // The output is assigned only after the open has returned, so an exception on the way leaves
    // the null stored above.
    return Guarded([&] {
        *wave = wavemix::capi::CWave(
            WaveMixOpenWave(LiveSession(session).Handle, source, nullptr, flags));
        return WAVEMIX_OK;
    });
}

int wavemix_open_wave_memory(wavemix_session* session, const void* image, size_t size,
                             wavemix_wave** wave) {
    if (wave == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    *wave = nullptr;
    // The length field is a signed LONG, so a greater size would change its value in the cast
    // below; the maximum itself still passes.
    if (size > static_cast<size_t>(std::numeric_limits<LONG>::max()))
        return Fail(WAVEMIX_E_ARGUMENT, "The memory image is too large");
    return Guarded([&] {
        // The source argument carries the address of this block instead of a file name, and
        // OPENWAVE_MEMORY tells the mixer so. The block lives only until the lambda returns.
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = static_cast<const char*>(image);
        info.cchBuffer = static_cast<LONG>(size);
        *wave = wavemix::capi::CWave(WaveMixOpenWave(LiveSession(session).Handle,
                                                     reinterpret_cast<const char*>(&info), nullptr,
                                                     OPENWAVE_MEMORY));
        return WAVEMIX_OK;
    });
}

int wavemix_free_wave(wavemix_session* session, wavemix_wave* wave) {
    return Guarded([&] {
        WaveMixFreeWave(LiveSession(session).Handle, wavemix::capi::MixerWave(wave));
        return WAVEMIX_OK;
    });
}

// Takes no session and reads the wave's own header, so the wave must not have been freed yet. On a
// null argument nothing is written to bytes.
int wavemix_wave_length(const wavemix_wave* wave, uint32_t* bytes) {
    if (wave == nullptr || bytes == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    *bytes = reinterpret_cast<const MixWave*>(wave)->Header.dwBufferLength;
    return WAVEMIX_OK;
}

} // extern "C"
