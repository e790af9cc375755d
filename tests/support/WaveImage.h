#pragma once
// RIFF WAVE images made in memory, and the description that loads one through OPENWAVE_MEMORY.
#include "tests/support/Files.h"
#include <wavemix/platform/base/Types.h>

#include <string>
#include <vector>

// A PCM image: "RIFF" of form "WAVE" holding a 16-byte "fmt " and a "data" chunk with samples
// (padded to even as RIFF asks).
std::vector<char> MakeWaveImage(WORD channels, DWORD rate, WORD bits,
                                const std::vector<BYTE>& samples);

// The path of a committed wave fixture.
std::string WaveFixture(const std::string& name);
