#pragma once
// The inner loops of mixing and conversion. The product is built for the baseline x86-64
// target, so each loop is built once for it and, on x86-64, again for AVX2 and for AVX-512; the
// widest the machine runs is chosen when first needed. All widths give the same bytes.
#include <wavemix/platform/base/Types.h>

#include <cstddef>

namespace wavemix {

enum class LoopWidth { Baseline, Avx2, Avx512 };

// The widest loops this machine runs, and the ones in use: the widest unless the environment
// variable WAVEMIX_LOOPS, read when the loops are first needed, or a test chose.
LoopWidth BestLoopWidth();
LoopWidth CurrentLoopWidth();
// The width a WAVEMIX_LOOPS value asks for ("baseline", "avx2", "avx512"), held to `best`, the
// widest the machine runs; `best` for no value (nil) and for one it does not know.
LoopWidth LoopWidthFor(const char* setting, LoopWidth best);
// Makes the mixer use loops of the given width from now on; false (nothing changed) when the
// machine cannot run them. For tests that hold the narrower loops to the same bytes.
bool SelectLoopWidth(LoopWidth width);
const char* LoopWidthName(LoopWidth width);

// dest[i] := 128 + the sum over the sources of (source byte i - 128), held within 0..255.
// count is 0 (silence) to 8; dest must not overlap any source.
void SumSamples(BYTE* dest, const BYTE* const* sources, int count, std::size_t n);

// Conversion loops; out never overlaps in.
// 16-bit little-endian signed samples to 8-bit unsigned: (s >> 8) + 128.
void NarrowSamples(BYTE* out, const BYTE* in, std::size_t samples);
// Mono to stereo: each sample twice.
void DoubleSamples(BYTE* out, const BYTE* in, std::size_t frames);
// Stereo to mono: the two samples' average, rounded down.
void MergeChannels(BYTE* out, const BYTE* in, std::size_t frames);
// Writes `frames` output frames, frame j the average around 128 of source frames
// j * groupSize .. j * groupSize + groupSize - 1, truncated toward 128. False, with nothing
// written, for group sizes and channel counts it has no loop for.
bool AverageGroups(BYTE* out, const BYTE* in, std::size_t frames, long groupSize, int channels);
// For each of `frames` source frames i, writes output frames i * factor .. i * factor +
// factor - 1 on the straight line from frame i towards frame i + 1 (so in holds frames + 1
// frames), steps truncated toward zero. False, with nothing written, for factors and channel
// counts it has no loop for.
bool InterpolateGroups(BYTE* out, const BYTE* in, std::size_t frames, long factor, int channels);
// 16-bit stereo to 8-bit mono at 1 / groupSize of the rate in one pass: writes `frames` output
// samples, sample j from source frames j * groupSize .. j * groupSize + groupSize - 1 (4 bytes
// each), the very bytes NarrowSamples, MergeChannels and AverageGroups give one after the other.
// False, with nothing written, for group sizes above kMaxDownmixGroup.
inline constexpr long kMaxDownmixGroup = 4;
bool DownmixGroups(BYTE* out, const BYTE* in, std::size_t frames, long groupSize);

} // namespace wavemix
