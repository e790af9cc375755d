#pragma once
// A program's identity as ALSA's plugins for PulseAudio and PipeWire take it from the
// environment (PULSE_PROP_OVERRIDE, PIPEWIRE_PROPS), for the program's own main: the library
// never sets the environment. Header-only, so a program on the shared library needs nothing
// of the library's insides for it.
#include <wavemix/platform/waveout/StreamIdentity.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

namespace wavemix::waveout {

namespace identity_text {

inline std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

// The servers' parsers take quoted values with backslash escapes.
inline std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// PulseAudio's names, and its roles in lower case; PipeWire knows the icon by a name of its own
// as well.
template <class Put> void EachProperty(const WAVEOUTIDENTITY& identity, bool pulse, Put put) {
    std::string role = Text(identity.mediaRole);
    if (pulse)
        for (char& c : role)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char*, std::string> properties[] = {
        {"application.name", Text(identity.applicationName)},
        {"application.icon_name", Text(identity.iconName)},
        {"application.icon-name", pulse ? std::string() : Text(identity.iconName)},
        {"media.role", role},
        {"media.name", Text(identity.mediaName)},
    };
    for (const auto& [key, value] : properties)
        if (!value.empty())
            put(key, value);
}

} // namespace identity_text

// PULSE_PROP_OVERRIDE's form and PIPEWIRE_PROPS's.
inline std::string PulseProperties(const WAVEOUTIDENTITY& identity) {
    std::string out;
    identity_text::EachProperty(identity, true, [&out](const char* key, const std::string& value) {
        out += (out.empty() ? "" : " ") + std::string(key) + "=" + identity_text::Quoted(value);
    });
    return out;
}

inline std::string PipeWireProperties(const WAVEOUTIDENTITY& identity) {
    std::string out = "{";
    identity_text::EachProperty(identity, false, [&out](const char* key, const std::string& value) {
        out += " " + std::string(key) + " = " + identity_text::Quoted(value);
    });
    return out + " }";
}

// For a program's main, before its first open and before it starts any thread: the identity
// for native streams and for the plugins' alike. What the user already set in the
// environment stays.
inline void PlayAs(const WAVEOUTIDENTITY& identity) {
    waveOutSetIdentity(&identity);
    ::setenv("PULSE_PROP_OVERRIDE", PulseProperties(identity).c_str(), 0);
    ::setenv("PIPEWIRE_PROPS", PipeWireProperties(identity).c_str(), 0);
}

} // namespace wavemix::waveout
