#include "tests/support/PlayCheck.h"

#include "tests/support/SoundMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace {

// The largest value of a signed 16-bit sample: the counter never turns negative, and 0 is left to
// mean silence.
constexpr long kCounterSpan = 32767; // the pilot's counter runs 1..32767
constexpr long kRounding = 4;        // a counter step changed by the server's scaling of it

std::string Seconds(std::size_t samples, unsigned rate) {
    std::ostringstream text;
    text.precision(3);
    text << std::fixed << static_cast<double>(samples) / rate << " s";
    return text.str();
}

void PutLittle(std::string& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Flipping the top bit moves the unsigned midpoint to zero: 0x80 becomes 0, 0xFF becomes 0x7F00
// (32512) and 0x00 becomes 0x8000 (-32768).
std::vector<std::int16_t> Widen8(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) ^ 0x80) << 8));
    return out;
}

std::vector<std::int16_t> Samples16(const std::vector<char>& bytes) {
    // An odd last byte is half a sample and is dropped by the division.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

std::string TapFault(const std::vector<std::int16_t>& tap,
                     const std::vector<std::int16_t>& expected, unsigned channels) {
    auto firstSound = [](const std::vector<std::int16_t>& s) {
        return static_cast<std::size_t>(
            std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) - s.begin());
    };
    // For a wholly silent vector this is its size, which the tests below use to recognise silence.
    const std::size_t tapFirst = firstSound(tap);
    const std::size_t expectedFirst = firstSound(expected);
    std::ostringstream fault;
    // With no sound to align on, any length of silence passes and the first sound is the fault. An
    // empty stream takes this path too.
    if (expectedFirst == expected.size()) {
        if (tapFirst != tap.size())
            fault << "sound in the tap at sample " << tapFirst << " where silence was due";
        return fault.str();
    }
    if (tapFirst == tap.size())
        return "the tap is silent (" + std::to_string(tap.size()) + " samples)";
    // The first sounds align the two. The tap may start late only by whole frames, since a stereo
    // offset of 3 samples would swap left and right. The smaller-than test comes first because the
    // unsigned subtraction would wrap.
    if (tapFirst < expectedFirst || (tapFirst - expectedFirst) % channels != 0)
        return "the tap's first sound is at sample " + std::to_string(tapFirst) +
               ", the stream's at " + std::to_string(expectedFirst);
    const std::size_t start = tapFirst - expectedFirst;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (start + i >= tap.size())
            return "the tap ends " + std::to_string(expected.size() - i) +
                   " samples before the stream";
        if (tap[start + i] != expected[i]) {
            fault << "the tap differs from the stream at its sample " << i << " (of "
                  << expected.size() << "): " << tap[start + i] << " for " << expected[i];
            return fault.str();
        }
    }
    for (std::size_t i = start + expected.size(); i < tap.size(); ++i)
        if (tap[i] != 0)
            return "sound in the tap " + std::to_string(i - start - expected.size()) +
                   " samples after the stream's end";
    return {};
}

std::vector<float> Channel(const std::vector<std::int16_t>& samples, unsigned channels,
                           unsigned channel) {
    std::vector<float> out;
    out.reserve(samples.size() / channels);
    // Samples keep their 16-bit scale as floats, so a pilot's counter value can be read back by
    // rounding.
    for (std::size_t i = channel; i < samples.size(); i += channels)
        out.push_back(samples[i]);
    return out;
}

std::vector<float> Resample(const std::vector<float>& samples, unsigned from, unsigned to) {
    constexpr int kTaps = 24; // each side
    // Input samples per output sample: from 22050 to 44100 it is 0.5, so 100 samples become 200.
    const double step = static_cast<double>(from) / to;
    // Going down in rate, the filter also has to remove what the lower rate cannot hold, or it
    // would fold back as aliases. From 48000 to 24000 the step is 2 and the cutoff 0.5; going up
    // it stays at 1.
    const double cutoff = std::min(1.0, 1.0 / step); // of the input's Nyquist frequency
    const auto n = static_cast<std::size_t>(static_cast<double>(samples.size()) / step);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * step;
        const auto centre = static_cast<long>(std::floor(t));
        double sum = 0;
        // Takes the 48 input samples around t, for t = 100 those from 77 to 124. Places beyond
        // either end count as silence, so the edges of the result fade a little.
        for (long k = centre - kTaps + 1; k <= centre + kTaps; ++k) {
            if (k < 0 || k >= static_cast<long>(samples.size()))
                continue;
            const double x = t - static_cast<double>(k);
            const double w = 0.5 + 0.5 * std::cos(M_PI * x / kTaps); // Hann
            const double arg = M_PI * x * cutoff;
            // At the centre the quotient would be 0/0; its limit is 1.
            const double sinc = std::fabs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            sum += samples[static_cast<std::size_t>(k)] * cutoff * sinc * w;
        }
        out[i] = static_cast<float>(sum);
    }
    return out;
}

std::string PilotWave(unsigned rate, unsigned frames) {
    std::string data;
    data.reserve(frames * 8);
    for (unsigned i = 0; i < frames; ++i) {
        // The counter wraps past zero: frame 32766 carries 32767 and frame 32767 carries 1 again.
        const auto value = static_cast<std::uint32_t>(1 + i % kCounterSpan);
        PutLittle(data, 0, 4); // the front pair, silent
        PutLittle(data, value, 2);
        PutLittle(data, value, 2);
    }
    std::string file = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header make 36, then the samples.
    PutLittle(file, static_cast<std::uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    PutLittle(file, 16, 4);
    // From here on: PCM, four channels, frames a second, bytes a second, 8 bytes a frame, 16 bits
    // a sample.
    PutLittle(file, 1, 2);
    PutLittle(file, 4, 2);
    PutLittle(file, rate, 4);
    PutLittle(file, rate * 8, 4);
    PutLittle(file, 8, 2);
    PutLittle(file, 16, 2);
    file += "data";
    PutLittle(file, static_cast<std::uint32_t>(data.size()), 4);
    return file + data;
}

std::vector<PilotJump> PilotJumps(const std::vector<float>& pilot) {
    std::vector<PilotJump> jumps;
    auto first = std::find_if(pilot.begin(), pilot.end(), [](float v) { return v != 0; });
    auto last = std::find_if(pilot.rbegin(), pilot.rend(), [](float v) { return v != 0; });
    if (first == pilot.end())
        return jumps;
    const auto from = static_cast<std::size_t>(first - pilot.begin());
    // One past the last sound. The sample before it is not zero, so a silent run inside the range
    // ends on a value and pilot[i] below stays in range.
    const auto to = pilot.size() - static_cast<std::size_t>(last - pilot.rbegin());
    long previous = std::lround(pilot[from]);
    for (std::size_t i = from + 1; i < to; ++i) {
        std::size_t silent = 0;
        while (i < to && pilot[i] == 0) {
            ++silent;
            ++i;
        }
        const long value = std::lround(pilot[i]);
        // Frames of the counter skipped between the two values, either way round.
        long skipped = ((value - previous - 1) % kCounterSpan + kCounterSpan) % kCounterSpan;
        // The remainder lies in 0..32766, and its upper half means a step back. After 100, a value
        // of 111 skips 10 frames, while 91 gives 32757 and so -10, ten frames repeated.
        if (skipped > kCounterSpan / 2)
            skipped -= kCounterSpan;
        if (std::labs(skipped) <= kRounding)
            skipped = 0;
        // 256 silent frames before the next counter value give +256, and a counter 256 ahead
        // without silence gives -256. Silence that replaces exactly the frames lost gives 0, yet
        // is still listed.
        const long shift = static_cast<long>(silent) - skipped;
        if (silent > 0 || skipped != 0)
            if (std::labs(shift) > kRounding || silent > 0)
                jumps.push_back({i, shift});
        previous = value;
    }
    return jumps;
}

std::vector<PilotJump> RecordingJumps(const std::vector<float>& recorded,
                                      const std::vector<float>& expected, unsigned rate) {
    std::vector<PilotJump> jumps;
    // A stretch that was not found has no place or shift to testify with, so it is left out.
    for (const StretchJump& jump : StretchJumps(recorded, expected, rate / 100, rate / 100))
        if (jump.found)
            jumps.push_back({jump.where, jump.shift});
    return jumps;
}

namespace {

// The witnesses' shift over the sound's first stretches not found, [head, next) of `expected`,
// when those stretches are what a loss of that size inside the first leaves of them; 0 when
// they are not, or no witness shows one there.
long LeadingLoss(const std::vector<float>& recorded, const std::vector<float>& expected,
                 std::size_t head, std::size_t next, std::size_t stretch,
                 const std::vector<PilotJump>& witnesses, std::size_t near) {
    // Explained only when a loss of the witnessed size fits as well as a stretch heard whole.
    constexpr double kExplained = 0.93;
    if (next + stretch > expected.size() || recorded.size() < stretch)
        return 0;
    // Where the sound past the loss is: the first stretch found after them, at its best.
    const std::vector<float> piece(expected.begin() + static_cast<long>(next),
                                   expected.begin() + static_cast<long>(next + stretch));
    const std::vector<double> score = NormalisedCorrelation(recorded, piece);
    const auto best = std::max_element(score.begin(), score.end());
    if (best == score.end() || *best < 0.8)
        return 0;
    const long rest = static_cast<long>(best - score.begin()) - static_cast<long>(next);
    const long from = rest + static_cast<long>(head) - static_cast<long>(stretch + near);
    const long to = rest + static_cast<long>(next + near);
    long seen = 0;
    for (const PilotJump& w : witnesses)
        if (static_cast<long>(w.where) >= from && static_cast<long>(w.where) <= to)
            seen += w.shift;
    if (seen == 0 ||
        CutStretchScore(recorded, expected, head, next - head, rest, -seen) < kExplained)
        return 0;
    return seen;
}

} // namespace

RecordingVerdict CheckRecording(const std::vector<float>& recorded,
                                const std::vector<float>& expected, unsigned rate, unsigned cycle,
                                const std::vector<PilotJump>& witnesses, const std::string& what,
                                std::size_t startGrace) {
    RecordingVerdict verdict;
    // A start the monitor may have missed is not followed: a periodic sound would be placed a
    // period off by what is left of it.
    const std::size_t stretch = rate / 100;
    const std::size_t skipped =
        std::min(expected.size(), (startGrace + stretch - 1) / stretch * stretch);
    const std::vector<float> followed(expected.begin() + static_cast<long>(skipped),
                                      expected.end());
    std::ostringstream faults;
    const std::size_t near = rate * 15 / 1000;
    const std::vector<StretchJump> jumps = StretchJumps(recorded, followed, stretch, stretch);
    // The sound is nearly periodic, so a stretch that straddles one loss may match a period or
    // more off, or nowhere, before the next settles: adjacent jumps and stretches not found are
    // one break, whose size is the sum of their shifts.
    // A break of no whole cycles may be set right by a jump a little later, the stretches
    // between matched a period or so off: within this many stretches, the two are one break.
    constexpr std::size_t kSettle = 20;
    auto isWhole = [cycle](long shift) {
        if (cycle == 0)
            return true;
        const long cycles = std::lround(static_cast<double>(shift) / cycle);
        return cycles != 0 && std::labs(shift - cycles * static_cast<long>(cycle)) <= 2;
    };
    std::size_t first = 0;
    while (first < jumps.size()) {
        std::size_t last = first;
        auto chainEnd = [&](std::size_t from) {
            std::size_t end = from;
            while (end + 1 < jumps.size() && jumps[end + 1].at == jumps[end].at + stretch)
                ++end;
            return end;
        };
        last = chainEnd(first);
        long shift = 0;
        bool anyFound = false, allFound = true;
        std::size_t where = SIZE_MAX, whereLast = 0;
        auto add = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k <= to; ++k) {
                const StretchJump& jump = jumps[k];
                if (!jump.found) {
                    allFound = false;
                    continue;
                }
                anyFound = true;
                shift += jump.shift;
                where = std::min(where, jump.where);
                whereLast = std::max(whereLast, jump.where);
            }
        };
        add(first, last);
        if (anyFound && std::labs(shift) > 2 && !isWhole(shift)) {
            // Looks ahead for the chains that complete it to whole cycles.
            long ahead = shift;
            for (std::size_t next = last + 1;
                 next < jumps.size() && jumps[next].at <= jumps[last].at + kSettle * stretch;) {
                const std::size_t end = chainEnd(next);
                for (std::size_t k = next; k <= end; ++k)
                    ahead += jumps[k].found ? jumps[k].shift : 0;
                if (isWhole(ahead)) {
                    add(last + 1, end);
                    last = end;
                    break;
                }
                next = end + 1;
            }
        }
        const std::string at = Seconds(skipped + jumps[first].at, rate);
        if (jumps[first].leading) {
            // A loss inside the sound's first stretch has no stretch placed before it to measure
            // it by: the witness tells its size, and the sound's start up to the stretches past
            // the break must be what such a loss leaves of it.
            const long lost = -LeadingLoss(recorded, followed, 0, jumps[last].at + stretch, stretch,
                                           witnesses, near);
            if (lost != 0 && isWhole(-lost)) {
                verdict.lostCycles += static_cast<unsigned>(
                    cycle != 0 ? std::lround(std::fabs(static_cast<double>(lost)) / cycle) : 1);
                first = last + 1;
                continue;
            }
        }
        if (!anyFound) {
            faults << what << ": the stretch at " << at << " of the sound is not in it\n";
            first = last + 1;
            continue;
        }
        const long cycles = cycle != 0 ? std::lround(static_cast<double>(shift) / cycle) : 0;
        const bool whole = isWhole(shift);
        // The break happened between the stretch before the chain and its last one.
        const std::size_t from = where > stretch + near ? where - stretch - near : 0;
        const std::size_t to = whereLast + near;
        long seen = 0;
        for (const PilotJump& w : witnesses)
            if (w.where >= from && w.where <= to)
                seen += w.shift;
        if (whole && std::labs(seen - shift) <= 2) {
            verdict.lostCycles += static_cast<unsigned>(
                std::labs(cycle != 0 ? cycles : 1)); // without cycles: one loss each
            first = last + 1;
            continue;
        }
        faults << what << ": a jump of " << shift << " samples at " << at << " of the sound";
        if (last > first)
            faults << " (over " << (last - first + 1) << " stretches)";
        faults << " (" << (whole ? "whole cycles" : "not whole cycles") << ", " << seen
               << " in the witness there)\n";
        first = last + 1;
    }
    verdict.faults = faults.str();
    return verdict;
}

unsigned ReportedDropOuts(const std::string& err) {
    // Takes the first match anywhere in the text; the optional s lets "1 drop-out" count too.
    static const std::regex line("wavemix: ([0-9]+) drop-outs?");
    std::smatch match;
    return std::regex_search(err, match, line) ? static_cast<unsigned>(std::stoul(match[1])) : 0;
}

RecordingVerdict CheckTwoRecordings(const std::vector<float>& first,
                                    const std::vector<float>& second,
                                    const std::vector<float>& expected, unsigned rate,
                                    unsigned cycle, const std::string& what,
                                    std::size_t startGrace) {
    // Each recording is judged with the other's jumps as its witnesses, so a loss that only one
    // recorder had finds no support and becomes a fault there.
    const RecordingVerdict a =
        CheckRecording(first, expected, rate, cycle, RecordingJumps(second, expected, rate),
                       what + " (first recorder)", startGrace);
    const RecordingVerdict b =
        CheckRecording(second, expected, rate, cycle, RecordingJumps(first, expected, rate),
                       what + " (second recorder)", startGrace);
    auto whole = [](const RecordingVerdict& v) { return v.faults.empty() && v.lostCycles == 0; };
    // One whole recording proves that the sound reached the sink, whatever the other one lacks.
    if (whole(a) || whole(b))
        return {};
    if (!a.faults.empty() && !b.faults.empty())
        return {a.faults + b.faults, 0};
    // The larger count, not the sum: both recorders listened to the same sink, and adding would
    // count one loss twice.
    return {{}, std::max(a.lostCycles, b.lostCycles)};
}
