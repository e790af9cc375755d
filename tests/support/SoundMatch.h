#pragma once
// Finds where known sounds occur in a recording by normalised cross-correlation: the sounds
// are compared as waveforms over their whole length, so a sound is found where it plays even
// with another sound over it, and a sound that differs is not taken for it.
#include <cstdint>
#include <string>
#include <vector>

// The samples of an 8-bit mono RIFF WAVE file, centred on 0 and scaled as 16-bit samples
// (byte 128 is 0). Empty when the file cannot be read.
std::vector<float> ReadWave8(const std::string& path);

std::vector<float> ToFloat(const std::vector<std::int16_t>& samples);

// For every offset k of `recording`, how closely the recording from k on matches `sound`:
// 1 for the sound itself at any loudness, about 0 for anything unrelated; 0 over silence.
std::vector<double> NormalisedCorrelation(const std::vector<float>& recording,
                                          const std::vector<float>& sound);

// The offsets where `sound` starts in `recording`: the peaks of the correlation above
// `threshold`, at least half the sound's length apart, in ascending order.
std::vector<std::size_t> FindSound(const std::vector<float>& recording,
                                   const std::vector<float>& sound, double threshold);

// The largest magnitude of any sample.
float Peak(const std::vector<float>& samples);

// Where a recording of `sound` is not whole: the sound is followed through the recording
// stretch by stretch (`stretch` samples each, from where its first stretch matches best), each
// stretch looked for within `reach` samples of where the one before it ended, and across the
// whole recording when it is not there. A jump is a stretch found elsewhere (samples lost or put
// in before it) or not found at all. Stretches quieter than two 8-bit steps are not followed.
struct StretchJump {
    std::size_t at = 0;    // the stretch's first sample, in the sound
    long shift = 0;        // samples put in (> 0) or lost (< 0) before it; 0 when not found
    std::size_t where = 0; // where the stretch was found in the recording
    bool found = true;
    // Before any stretch was found where the one before it placed the sound: a loss inside the
    // sound's first stretch, which places the sound wrongly or not at all, leaves such jumps.
    bool leading = false;
};
std::vector<StretchJump> StretchJumps(const std::vector<float>& recording,
                                      const std::vector<float>& sound, std::size_t stretch,
                                      std::size_t reach);

// How well the stretch of `sound` at `at` (`stretch` samples) is in `recording` as a loss of
// `lost` samples (< 0: put in) inside it leaves it, at the place in it that fits best: its head
// where the sound starts, the sound past the loss placed at `rest` (the recording's sample of
// the sound's first one). A loss inside a sound's first stretch shifts no stretch before it.
double CutStretchScore(const std::vector<float>& recording, const std::vector<float>& sound,
                       std::size_t at, std::size_t stretch, long rest, long lost);
