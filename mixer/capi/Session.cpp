// Sessions, channels and plays through the C interface.
#include "mixer/capi/Session.h"

#include "mixer/MixRecords.h"
#include "mixer/capi/Status.h"
#include <wavemix/platform/messages/Messages.h>

#include <atomic>
#include <memory>

using wavemix::capi::Fail;
using wavemix::capi::Guarded;
using wavemix::capi::LiveSession;

namespace {

constexpr char kNoticeClass[] = "wavemix C notices";

// At most one session lives at a time, as in the mixer; any other pointer is refused.
std::atomic<wavemix_session*> live{nullptr};

// Passes the mixer's finish notice on to the C callback, with the channel in first and the wave in
// second. It reads the session from live rather than from the window, so a notice that arrives
// before Start has published the session, or after closing has cleared it, is dropped. The window
// comparison keeps out notices meant for another session's window.
LRESULT NoticeProcedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    wavemix_session* session = live.load();
    if (message == MM_WOM_DONE && session != nullptr && session->NoticeWindow == window &&
        session->Callback != nullptr)
        session->Callback(session, static_cast<int32_t>(first),
                          wavemix::capi::CWave(reinterpret_cast<MixWave*>(second)),
                          session->CallbackUser);
    return 0;
}

HWND MakeNoticeWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = NoticeProcedure;
    windowClass.lpszClassName = kNoticeClass;
    // The class is not unregistered when a session closes, so a later session finds it already
    // there; that error is accepted and any other one raises.
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseMixError("Error registering class #" + std::to_string(GetLastError()));
    HWND window = CreateWindowExA(0, kNoticeClass, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr)
        RaiseMixError("Failed to create callback window");
    return window;
}

// Opens the mixer session, then its notice window, and publishes the result last. *out is set to
// null before anything can fail, so after a failure the caller holds null and not a leftover
// pointer.
int Start(const MixConfig* config, wavemix_session** out) {
    if (out == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    *out = nullptr;
    return Guarded([&] {
        auto session = std::make_unique<wavemix_session>();
        session->Handle = WaveMixConfigInit(config);
        try {
            session->NoticeWindow = MakeNoticeWindow();
        } catch (...) {
            // The unique_ptr frees only the structure. The mixer session is already open here and
            // must be closed by hand before the error goes on to Guarded.
            WaveMixCloseSession(session->Handle);
            throw;
        }
        *out = session.release();
        // Stored only once the handle and the window are both set, because from here on
        // LiveSession and NoticeProcedure accept the session.
        live.store(*out);
        return WAVEMIX_OK;
    });
}

} // namespace

namespace wavemix::capi {

wavemix_session& LiveSession(wavemix_session* session) {
    // Compares addresses before anything is read through the pointer, so a null or unknown one
    // raises without being dereferenced.
    if (session == nullptr || session != live.load())
        RaiseMixError("Invalid Session handle");
    // The mixer's own check: the session's thread alone, also for what only this layer keeps.
    ValidateSession(session->Handle);
    return *session;
}

} // namespace wavemix::capi

extern "C" {

int wavemix_init(wavemix_session** session) {
    return Start(nullptr, session);
}

int wavemix_config_init(const wavemix_config* config, wavemix_session** session) {
    if (config == nullptr)
        return Start(nullptr, session);
    // Size comes from this layer's own structure and not from the caller; members not copied below
    // stay zero.
    MixConfig mixConfig{};
    mixConfig.Size = sizeof mixConfig;
    mixConfig.Flags = config->flags;
    mixConfig.OutputChannels = config->output_channels;
    mixConfig.RateCode = config->rate_code;
    return Start(&mixConfig, session);
}

int wavemix_activate(wavemix_session* session, int activate) {
    return Guarded([&] {
        // Exactly 1 activates; any other value, such as 2 or -1, deactivates.
        WaveMixActivate(LiveSession(session).Handle, activate == 1 ? 1 : 0);
        return WAVEMIX_OK;
    });
}

int wavemix_close_session(wavemix_session* session) {
    return Guarded([&] {
        wavemix_session& s = LiveSession(session);
        // The order matters. If the mixer raises here, live and the structure are untouched and
        // the session stays usable as a handle. After that live is cleared before the window goes,
        // so a late notice finds no session, and the structure is freed last because its window
        // handle is still needed.
        WaveMixCloseSession(s.Handle);
        live.store(nullptr);
        DestroyWindow(s.NoticeWindow);
        delete &s;
        return WAVEMIX_OK;
    });
}

int wavemix_open_channel(wavemix_session* session, int32_t channel, int32_t mode) {
    return Guarded([&] {
        WaveMixOpenChannel(LiveSession(session).Handle, channel, mode);
        return WAVEMIX_OK;
    });
}

int wavemix_flush_channel(wavemix_session* session, int32_t channel, int32_t flags) {
    return Guarded([&] {
        WaveMixFlushChannel(LiveSession(session).Handle, channel, flags);
        return WAVEMIX_OK;
    });
}

int wavemix_close_channel(wavemix_session* session, int32_t channel, int32_t flags) {
    return Guarded([&] {
        WaveMixCloseChannel(LiveSession(session).Handle, channel, flags);
        return WAVEMIX_OK;
    });
}

int wavemix_play(wavemix_play_params* params) {
    if (params == nullptr)
        return Fail(WAVEMIX_E_ARGUMENT, "The given pointer was not valid");
    return Guarded([&] {
        wavemix_session& session = LiveSession(params->session);
        MixPlayParams play{};
        play.Size = sizeof play;
        play.Session = session.Handle;
        play.Channel = params->channel;
        play.Wave = wavemix::capi::MixerWave(params->wave);
        // Without notify the mixer gets no window, so the finish callback is not called for this
        // play.
        play.NotifyWindow = params->notify != 0 ? session.NoticeWindow : nullptr;
        play.Flags = params->flags;
        play.Loops = params->loops;
        WaveMixPlay(&play);
        // Hands back whatever channel WaveMixPlay left in its parameters; when it raises, this
        // line is skipped and the caller's value stays.
        params->channel = play.Channel;
        return WAVEMIX_OK;
    });
}

int wavemix_set_finish_callback(wavemix_session* session, wavemix_finish_callback callback,
                                void* user) {
    return Guarded([&] {
        wavemix_session& s = LiveSession(session);
        // The callback is looked up when a notice arrives, not when a play starts, so a change
        // also applies to plays already running. Null turns the calls off.
        s.Callback = callback;
        s.CallbackUser = user;
        return WAVEMIX_OK;
    });
}

} // extern "C"
