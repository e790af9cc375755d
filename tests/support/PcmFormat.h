#pragma once
// The PCM format record of a wave with the given channels, rate and sample size, its block
// alignment and byte rate derived as a well-formed file states them.
#include <wavemix/platform/waveout/WaveOut.h>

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
