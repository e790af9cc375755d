#pragma once
// Output blocks for device tests: data the test owns, a header that points at it, and formats.
#include "platform/waveout/WaveOut.h"

#include <cstddef>
#include <vector>

struct TestBlock {
    std::vector<BYTE> data;
    WAVEHDR header{};

    TestBlock(std::size_t length, BYTE first) : data(length) {
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<BYTE>(first + i);
        header.lpData = reinterpret_cast<char*>(data.data());
        header.dwBufferLength = static_cast<DWORD>(length);
    }
    TestBlock(const TestBlock&) = delete;
    TestBlock& operator=(const TestBlock&) = delete;
};

inline PCMWAVEFORMAT Pcm(WORD channels, DWORD rate, WORD bits) {
    PCMWAVEFORMAT f{};
    f.wf.wFormatTag = WAVE_FORMAT_PCM;
    f.wf.nChannels = channels;
    f.wf.nSamplesPerSec = rate;
    f.wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.wf.nAvgBytesPerSec = rate * f.wf.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

inline const WAVEFORMAT* AsFormat(const PCMWAVEFORMAT& f) {
    return &f.wf;
}
