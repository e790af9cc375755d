#pragma once
// Conversion of loaded samples to a session's output format: 8-bit PCM, one or two channels.
// Plain integer arithmetic with no filtering: rates change by whole-number factors only.
//
// Ownership: every function here owns the buffer it is handed from the call on. It returns that
// very buffer, or a new one after releasing it, or releases it and raises EWaveMixError; the
// caller never releases the buffer it handed over. Buffers come from AllocSamples.
#include <wavemix/WaveMix.h>

namespace wavemix {

// Brings length bytes of samples in the source format to the target format, in this order:
// width, channels, rate. Returns the buffer now holding the samples (data itself when nothing
// had to change) and updates length; raises "File format not supported" for widths other than
// 8 and 16 bits and for 0 or more than 2 channels or a rate of 0. 16-bit stereo into mono at
// 1/1 to 1/4 of the rate goes in one pass, with the same bytes, and needs only the result's
// buffer beside data.
BYTE* ConvertWave(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source, BYTE* data,
                  LONG& length);

// 16-bit samples to 8-bit ones (the high byte, its top bit inverted); an odd last byte is dropped.
BYTE* ConvertSampleWidth(BYTE* data, WORD sourceBits, WORD targetBits, LONG& length);
// Mono to stereo (each sample doubled) or stereo to mono (the average, rounded down).
BYTE* ConvertChannels(BYTE* data, WORD sourceChannels, WORD targetChannels, LONG& length);
// Up by the factor target / source (straight lines between frames) or down by the group size
// source / target rounded to nearest (averages toward 128); channels is the frame width.
BYTE* ConvertRate(BYTE* data, LONG sourceRate, LONG targetRate, LONG& length, WORD channels);

// Writes factor frames stepping from inFrames[0] towards inFrames[1], truncated steps.
void InterpolateFrames(BYTE* outFrames, const BYTE* inFrames, LONG factor, WORD channels);
// Writes one frame: the average of groupSize frames around silence, truncated toward 128.
void AverageFrames(BYTE* outFrames, const BYTE* inFrames, LONG groupSize, WORD channels);

} // namespace wavemix
