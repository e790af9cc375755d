// The message loop, the wake hook, the devices and the version through the C interface.
#include "mixer/capi/Status.h"
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/WaveOut.h>
#include <wavemix/wavemix.h>

#include "platform/text/CodePage1252.h"

#include <cstring>
#include <string>

using wavemix::capi::Fail;
using wavemix::capi::Guarded;

extern "C" {

long wavemix_version(void) {
    return WAVEMIX_VERSION;
}

int wavemix_device_count(uint32_t* count) {
    if (count == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    return Guarded([&] {
        *count = waveOutGetNumDevs();
        return WAVEMIX_OK;
    });
}

int wavemix_device_name(uint32_t device, char* name, size_t size) {
    if (name == nullptr || size == 0)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    return Guarded([&] {
        // The structure is zeroed first, and a device number the driver does not know is reported
        // with that number in the message.
        WAVEOUTCAPS caps{};
        const MMRESULT result = waveOutGetDevCapsA(device, &caps, sizeof caps);
        if (result != MMSYSERR_NOERROR)
            return Fail(WAVEMIX_E_ARGUMENT, "No wave output device #" + std::to_string(device));
        // Ends the name inside the array even when it fills every byte, since the conversion below
        // reads up to a terminator.
        caps.szPname[sizeof caps.szPname - 1] = '\0';
        std::string text = Utf8FromCodePage1252(caps.szPname, true);
        // Cut at a character's start, so the name stays UTF-8.
        std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
        // text[length] is the first byte left out; while it is a continuation byte the cut lies
        // inside a character. With text C3 A9 and size 2, length goes from 1 to 0 and the caller
        // gets an empty name.
        while (length > 0 && length < text.size() && (text[length] & 0xC0) == 0x80)
            --length;
        std::memcpy(name, text.data(), length);
        name[length] = '\0';
        return WAVEMIX_OK;
    });
}

int wavemix_dispatch(uint32_t timeout_ms) {
    return Guarded([&] {
        if (DispatchPendingMessages() > 0 || timeout_ms == 0)
            return WAVEMIX_OK;
        // Nothing was queued: wait for something, then dispatch it.
        PumpMessagesUntil(
            [] {
                MSG message;
                // PM_NOREMOVE leaves the message queued, so the dispatch after the wait still
                // finds it.
                return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE_;
            },
            timeout_ms);
        // The count is not looked at, so a wait that timed out also answers WAVEMIX_OK.
        DispatchPendingMessages();
        return WAVEMIX_OK;
    });
}

int wavemix_set_wake_hook(wavemix_wake_hook hook, void* user) {
    return Guarded([&] {
        if (hook == nullptr)
            SetMessageWakeHook({});
        else
            SetMessageWakeHook([hook, user](std::thread::id) { hook(user); });
        return WAVEMIX_OK;
    });
}

} // extern "C"
