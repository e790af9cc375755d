#pragma once
// How a program's sound shows on the desktop's sound server (its volume mixer, `pw-dump`,
// `pactl list sink-inputs`). Every stream the output device opens natively on the server
// carries these; a program that sets nothing shows under its executable's name. Set them once,
// before the first waveOutOpen:
//
//   const WAVEOUTIDENTITY identity = {"My Game", "my-game", "Game", "Sound effects"};
//   waveOutSetIdentity(&identity);
//
// Any field may be null or empty: the default for it (the executable's name; no icon; no
// role; the application name). Roles are PipeWire's ("Game", "Music", "Movie", "Notification",
// ...). The library only reads these: it never sets an environment variable. A stream through
// ALSA's plugins for PulseAudio and PipeWire carries only what the program itself puts into
// PULSE_PROP_OVERRIDE and PIPEWIRE_PROPS, before its first open and before it starts any
// thread (the strings PulseProperties and PipeWireProperties of platform/waveout make them);
// PulseAudio's plugin names its stream itself, so media.name does not reach that server.
#include <wavemix/platform/base/Export.h>

namespace wavemix {

struct WAVEOUTIDENTITY {
    const char* applicationName; // application.name
    const char* iconName;        // application.icon_name, an icon theme's name
    const char* mediaRole;       // media.role
    const char* mediaName;       // media.name: what the stream plays
};

// Copies the strings; a null identity puts the defaults back.
WAVEMIX_API void waveOutSetIdentity(const WAVEOUTIDENTITY* identity);

} // namespace wavemix
