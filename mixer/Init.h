#pragma once
// Session creation internals: the callback window class and the output block length.
#include "mixer/MixRecords.h"

namespace wavemix {

// Class of every session's hidden callback window.
inline constexpr char CALLBACK_CLASS_NAME[] = "WavMix32";
// The optional settings file, looked for in the settings folder.
inline constexpr char MIX_INI_FILE[] = "WAVEMIX.INI";

// Registers the "WavMix32" class; a class already registered is fine. Raises "Error registering
// class #" and the error code otherwise.
void MixerSetUp();
// Bytes per output block for the CurrentSession: the device section's "WaveBlockLen", else
// defaultLength, each held within 512..4096, else 2048 per 11025 samples per second, at most 4096.
LONG ReadBlockLength(LONG defaultLength, const PCMWAVEFORMAT& format);

} // namespace wavemix
