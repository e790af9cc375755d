#pragma once
// The C interface's session: the mixer's handle and what C needs beside it, the finish
// callback and the hidden window its notices arrive at.
#include <wavemix/WaveMix.h>
#include <wavemix/wavemix.h>

namespace wavemix::capi {

// The live C session, or raises the mixer's "Invalid Session handle" for any other pointer
// (a stale one included), without reading through it, and "The session belongs to another
// thread" on any thread but the session's.
wavemix_session& LiveSession(wavemix_session* session);

// The mixer's wave behind a C wave; nil stays nil.
inline MixWave* MixerWave(wavemix_wave* wave) {
    return reinterpret_cast<MixWave*>(wave);
}
inline wavemix_wave* CWave(MixWave* wave) {
    return reinterpret_cast<wavemix_wave*>(wave);
}

} // namespace wavemix::capi

// Plain data, made value-initialised (all nil): the name is the C header's, global, so nothing
// of it (no constructor) may become a symbol of the library.
struct wavemix_session {
    hMixSession Handle;
    HWND NoticeWindow; // gets the mixer's finish notices of plays made with notify
    wavemix_finish_callback Callback;
    void* CallbackUser;
};
