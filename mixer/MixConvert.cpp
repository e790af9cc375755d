#include "mixer/MixConvert.h"

#include "mixer/MixMemory.h"
#include "mixer/MixRecords.h"
#include "mixer/SampleLoops.h"

#include <cstdint>
#include <cstring>

namespace wavemix {

namespace {

constexpr char kFormatNotSupported[] = "File format not supported";

// Releases the buffer the step owns and raises: a step never leaves a buffer behind it.
[[noreturn]] void FailStep(BYTE* data, const char* message) {
    MixGlobalFree(data);
    RaiseMixError(message);
}

// The most a step may make. The rate step multiplies by target / source: a file of a few
// kilobytes that claims a rate of a few hertz would otherwise have the mixer take and write
// gigabytes. This is more than fifty minutes of stereo at 44100 samples per second.
constexpr std::int64_t kMaxStepResult = std::int64_t{1} << 28;

// A step's result buffer. A length of 0, or one beyond kMaxStepResult, counts as an allocation
// that failed: the step's input is released and the memory message raised.
BYTE* AllocStepResult(BYTE* data, std::int64_t newLength) {
    void* result = nullptr;
    if (newLength > 0 && newLength <= kMaxStepResult)
        result = MixGlobalAlloc(static_cast<std::size_t>(newLength), false);
    if (result == nullptr)
        FailStep(data, MIX_MEMORY_MESSAGE);
    return static_cast<BYTE*>(result);
}

bool IsSupportedChannelCount(WORD channels) {
    return channels == 1 || channels == 2;
}

// Drops a last partial frame of the output, which steps that had nothing to do leave in place:
// a stereo wave of an odd byte count would swap left and right of every play after it on its
// channel. Nothing left counts as a result of 0 bytes.
BYTE* WholeFrames(const PCMWAVEFORMAT& target, BYTE* data, LONG& length) {
    if (data == nullptr || target.wf.nChannels < 2)
        return data;
    length -= length % target.wf.nChannels;
    if (length == 0)
        FailStep(data, MIX_MEMORY_MESSAGE);
    return data;
}

// The group size of a conversion from 16-bit stereo to 8-bit mono at a whole fraction of the
// rate, the commonest of all (CD sound into the default output), which goes in one pass; 0 for
// any other. The steps one after the other would make two buffers more, each larger than the
// result, and a long recording would fail for want of room the result does not need.
long OnePassGroupSize(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source) {
    const auto sourceRate = static_cast<LONG>(source.wf.nSamplesPerSec);
    const auto targetRate = static_cast<LONG>(target.wf.nSamplesPerSec);
    if (source.wBitsPerSample != 16 || source.wf.nChannels != 2 || target.wf.nChannels != 1 ||
        targetRate <= 0 || sourceRate < targetRate || sourceRate % targetRate != 0)
        return 0;
    const long group = sourceRate / targetRate;
    return group <= kMaxDownmixGroup ? group : 0;
}

// The bytes of the three steps, the memory message where any of them would fail for want of a
// frame, and only the result's buffer beside the source's.
BYTE* ConvertInOnePass(BYTE* data, long group, LONG& length) {
    const std::int64_t frames = length > 0 ? (length / 4) / group : 0;
    BYTE* result = AllocStepResult(data, frames);
    // The last frame is a plain copy of the first of its group; the source frames after it are
    // dropped.
    const auto last = static_cast<std::size_t>(frames - 1);
    DownmixGroups(result, data, last, group);
    DownmixGroups(result + last, data + last * static_cast<std::size_t>(group) * 4, 1, 1);
    MixGlobalFree(data);
    length = static_cast<LONG>(frames);
    return result;
}

// The three steps in their order; see ConvertWave.
BYTE* ConvertSteps(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source, BYTE* data,
                   LONG& length) {
    if (source.wf.nChannels == target.wf.nChannels &&
        source.wf.nSamplesPerSec == target.wf.nSamplesPerSec &&
        source.wBitsPerSample == target.wBitsPerSample)
        return data;
    // Formats the steps cannot divide by or have no rule for are refused before any work. A rate
    // of 2^31 or more reads as negative where rates are compared and divided as signed values:
    // like 0 it is no rate a source can have, and the memory message would send the user to
    // close applications, which cannot help.
    if (!IsSupportedChannelCount(source.wf.nChannels) ||
        static_cast<LONG>(source.wf.nSamplesPerSec) <= 0)
        FailStep(data, kFormatNotSupported);
    if (const long group = OnePassGroupSize(target, source); group != 0)
        return ConvertInOnePass(data, group, length);

    data = ConvertSampleWidth(data, source.wBitsPerSample, target.wBitsPerSample, length);
    if (data == nullptr)
        return nullptr;
    data = ConvertChannels(data, source.wf.nChannels, target.wf.nChannels, length);
    if (data == nullptr)
        return nullptr;
    return ConvertRate(data, static_cast<LONG>(source.wf.nSamplesPerSec),
                       static_cast<LONG>(target.wf.nSamplesPerSec), length, target.wf.nChannels);
}

} // namespace

BYTE* ConvertWave(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source, BYTE* data,
                  LONG& length) {
    return WholeFrames(target, ConvertSteps(target, source, data, length), length);
}

BYTE* ConvertSampleWidth(BYTE* data, WORD sourceBits, WORD targetBits, LONG& length) {
    if (sourceBits == targetBits)
        return data;
    if (sourceBits != 16)
        FailStep(data, kFormatNotSupported);

    const LONG count = length / 2;
    BYTE* result = AllocStepResult(data, count);
    NarrowSamples(result, data, static_cast<std::size_t>(count));
    MixGlobalFree(data);
    length = count;
    return result;
}

BYTE* ConvertChannels(BYTE* data, WORD sourceChannels, WORD targetChannels, LONG& length) {
    if (sourceChannels == targetChannels)
        return data;
    if (!IsSupportedChannelCount(sourceChannels) || !IsSupportedChannelCount(targetChannels))
        FailStep(data, kFormatNotSupported);

    const LONG frames = length / sourceChannels;
    BYTE* result = AllocStepResult(data, std::int64_t{frames} * targetChannels);
    if (sourceChannels < targetChannels)
        DoubleSamples(result, data, static_cast<std::size_t>(frames));
    else
        MergeChannels(result, data, static_cast<std::size_t>(frames));
    MixGlobalFree(data);
    length = frames * targetChannels;
    return result;
}

BYTE* ConvertRate(BYTE* data, LONG sourceRate, LONG targetRate, LONG& length, WORD channels) {
    if (sourceRate == targetRate)
        return data;
    if (sourceRate <= 0 || targetRate <= 0 || channels == 0)
        FailStep(data, kFormatNotSupported);

    const LONG frameSize = channels;
    const LONG sourceFrames = length / frameSize;
    const bool higher = sourceRate < targetRate;
    // Higher: every source frame becomes factor frames. Lower: every group of groupSize source
    // frames becomes one, the ratio rounded to nearest with halves going up.
    const LONG factor = higher ? targetRate / sourceRate : 0;
    const LONG groupSize =
        higher ? 0 : static_cast<LONG>((std::int64_t{sourceRate} + targetRate / 2) / targetRate);
    const std::int64_t outFrames =
        higher ? std::int64_t{sourceFrames} * factor : std::int64_t{sourceFrames / groupSize};

    BYTE* result = AllocStepResult(data, outFrames * frameSize);
    const auto frames = static_cast<LONG>(outFrames);
    if (higher) {
        // The common factors have loops of their own; any other goes frame by frame.
        const auto lines = static_cast<std::size_t>(sourceFrames > 0 ? sourceFrames - 1 : 0);
        if (!InterpolateGroups(result, data, lines, factor, channels))
            for (LONG i = 0; i + 1 < sourceFrames; ++i)
                InterpolateFrames(result + i * factor * frameSize, data + i * frameSize, factor,
                                  channels);
        const BYTE* last = data + (sourceFrames - 1) * frameSize;
        for (LONG j = frames - factor; j < frames; ++j)
            std::memcpy(result + j * frameSize, last, static_cast<std::size_t>(frameSize));
    } else {
        const auto averaged = static_cast<std::size_t>(frames > 0 ? frames - 1 : 0);
        if (!AverageGroups(result, data, averaged, groupSize, channels))
            for (LONG j = 0; j + 1 < frames; ++j)
                AverageFrames(result + j * frameSize, data + j * groupSize * frameSize, groupSize,
                              channels);
        // The last frame is a plain copy; the source frames after it are dropped.
        std::memcpy(result + (frames - 1) * frameSize, data + (frames - 1) * groupSize * frameSize,
                    static_cast<std::size_t>(frameSize));
    }
    MixGlobalFree(data);
    length = frames * frameSize;
    return result;
}

void InterpolateFrames(BYTE* outFrames, const BYTE* inFrames, LONG factor, WORD channels) {
    for (int c = 0; c < channels; ++c) {
        const int current = inFrames[c];
        const int next = inFrames[channels + c];
        const int step = (next - current) / factor; // truncated toward zero
        for (LONG j = 0; j < factor; ++j)
            outFrames[j * channels + c] = static_cast<BYTE>(current + j * step);
    }
}

void AverageFrames(BYTE* outFrames, const BYTE* inFrames, LONG groupSize, WORD channels) {
    for (int c = 0; c < channels; ++c) {
        std::int64_t sum = 0;
        for (LONG g = 0; g < groupSize; ++g)
            sum += inFrames[g * channels + c] - 128;
        // Truncation toward zero rounds the average toward silence.
        outFrames[c] = static_cast<BYTE>(sum / groupSize + 128);
    }
}

} // namespace wavemix
