#include "tests/support/SoundMatch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using Complex = std::complex<double>;

// In-place radix-2 FFT; `inverse` leaves the 1/n scaling to the caller.
void Fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * M_PI / static_cast<double>(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            Complex w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                Complex u = a[start + k];
                Complex v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::uint32_t Le32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v * 256 + static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

std::vector<float> ReadWave8(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF")
        return {};
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le32(bytes, at + 4);
        if (std::string(&bytes[at], 4) == "data" && at + 8 + size <= bytes.size()) {
            std::vector<float> samples;
            for (std::size_t i = 0; i < size; ++i)
                samples.push_back(static_cast<float>(
                    (static_cast<unsigned char>(bytes[at + 8 + i]) - 128) * 256));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<float> ToFloat(const std::vector<std::int16_t>& samples) {
    return std::vector<float>(samples.begin(), samples.end());
}

std::vector<double> NormalisedCorrelation(const std::vector<float>& recording,
                                          const std::vector<float>& sound) {
    const std::size_t n = recording.size();
    const std::size_t m = sound.size();
    std::vector<double> result(n, 0.0);
    if (n == 0 || m == 0)
        return result;
    std::size_t size = 1;
    while (size < n + m)
        size <<= 1;
    std::vector<Complex> a(size), b(size);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = recording[i];
    for (std::size_t i = 0; i < m; ++i)
        b[i] = sound[i];
    Fft(a, false);
    Fft(b, false);
    for (std::size_t i = 0; i < size; ++i)
        a[i] *= std::conj(b[i]);
    Fft(a, true);

    double soundEnergy = 0;
    for (float s : sound)
        soundEnergy += static_cast<double>(s) * s;
    // Energy of the recording under the sound at each offset, as a running sum.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + static_cast<double>(recording[i]) * recording[i];
    // Below this the window is silence (a few quantisation steps at most).
    const double quiet = 16.0 * 16.0 * static_cast<double>(m);
    for (std::size_t k = 0; k < n; ++k) {
        const double energy = prefix[std::min(n, k + m)] - prefix[k];
        if (energy <= quiet || soundEnergy <= 0)
            continue;
        result[k] = a[k].real() / static_cast<double>(size) / std::sqrt(energy * soundEnergy);
    }
    return result;
}

std::vector<std::size_t> FindSound(const std::vector<float>& recording,
                                   const std::vector<float>& sound, double threshold) {
    const std::vector<double> score = NormalisedCorrelation(recording, sound);
    const std::size_t reach = std::max<std::size_t>(1, sound.size() / 2);
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < score.size(); ++k) {
        if (score[k] < threshold)
            continue;
        const std::size_t from = k >= reach ? k - reach : 0;
        const std::size_t to = std::min(score.size(), k + reach + 1);
        bool peak = true;
        for (std::size_t j = from; j < to && peak; ++j)
            peak = score[j] < score[k] || (score[j] == score[k] && j >= k);
        if (peak)
            found.push_back(k);
    }
    return found;
}

float Peak(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

namespace {

// How closely recording[from, from + n) matches sound[at, at + n): 1 for the same waveform.
double StretchScore(const std::vector<float>& recording, std::size_t from,
                    const std::vector<float>& sound, std::size_t at, std::size_t n) {
    double both = 0, own = 0, theirs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = recording[from + i];
        const double s = sound[at + i];
        both += r * s;
        own += r * r;
        theirs += s * s;
    }
    return own > 0 && theirs > 0 ? both / std::sqrt(own * theirs) : 0.0;
}

} // namespace

double CutStretchScore(const std::vector<float>& recording, const std::vector<float>& sound,
                       std::size_t at, std::size_t stretch, long rest, long lost) {
    const long n = static_cast<long>(stretch);
    const long from = static_cast<long>(at);
    const long start = rest + lost + from; // the stretch's head, in the recording
    if (start < 0 || start + n > static_cast<long>(recording.size()) || from + lost < 0 ||
        from + n + lost > static_cast<long>(sound.size()))
        return 0.0;
    // Sums up to each place of the cut: the head against the sound's own stretch, the rest
    // against the sound past what was lost.
    std::vector<double> head(stretch + 1), tail(stretch + 1), ownHead(stretch + 1),
        ownTail(stretch + 1);
    double mine = 0;
    for (long i = 0; i < n; ++i) {
        const double r = recording[static_cast<std::size_t>(start + i)];
        const double early = sound[static_cast<std::size_t>(from + i)];
        const double late = sound[static_cast<std::size_t>(from + i + lost)];
        mine += r * r;
        head[i + 1] = head[i] + r * early;
        tail[i + 1] = tail[i] + r * late;
        ownHead[i + 1] = ownHead[i] + early * early;
        ownTail[i + 1] = ownTail[i] + late * late;
    }
    double best = 0;
    for (long cut = 0; cut <= n && mine > 0; ++cut) {
        const double both = head[cut] + tail[n] - tail[cut];
        const double theirs = ownHead[cut] + ownTail[n] - ownTail[cut];
        if (theirs > 0)
            best = std::max(best, both / std::sqrt(mine * theirs));
    }
    return best;
}

std::vector<StretchJump> StretchJumps(const std::vector<float>& recording,
                                      const std::vector<float>& sound, std::size_t stretch,
                                      std::size_t reach) {
    constexpr double kFound = 0.8;     // a stretch resampled on its way still scores above 0.95
    constexpr double kQuiet = 2 * 256; // two 8-bit steps, as an RMS in 16-bit samples
    std::vector<StretchJump> jumps;
    if (sound.size() < stretch || recording.size() < stretch)
        return {{0, 0, 0, false}};
    // Where a stretch of the sound matches anywhere in the recording, and how well: of the
    // places that match about as well as the best (a sound heard twice matches twice), the one
    // nearest to `expect`.
    auto lookUp = [&](std::size_t at, long expect, long& where) {
        const std::vector<float> piece(sound.begin() + static_cast<long>(at),
                                       sound.begin() + static_cast<long>(at + stretch));
        const std::vector<double> score = NormalisedCorrelation(recording, piece);
        const double best = *std::max_element(score.begin(), score.end());
        where = -1;
        for (std::size_t k = 0; k < score.size(); ++k) {
            const long candidate = static_cast<long>(k);
            if (score[k] >= std::max(kFound, best - 0.02) &&
                (where < 0 || std::labs(candidate - expect) < std::labs(where - expect)))
                where = candidate;
        }
        if (where < 0)
            where = static_cast<long>(std::max_element(score.begin(), score.end()) - score.begin());
        return best;
    };
    long offset = 0; // the recording's sample of the sound's first one
    bool placed = false;
    bool confirmed = false; // a stretch found where the one before it placed the sound
    const long size = static_cast<long>(recording.size());
    for (std::size_t at = 0; at + stretch <= sound.size(); at += stretch) {
        // A stretch within a step or two of an 8-bit sound's silence is its quantisation
        // noise, which no server's conversions keep: it is not followed.
        double energy = 0;
        for (std::size_t i = at; i < at + stretch; ++i)
            energy += static_cast<double>(sound[i]) * sound[i];
        if (energy < kQuiet * kQuiet * static_cast<double>(stretch))
            continue;
        double best = -1;
        long bestOffset = offset;
        const long reachAt = static_cast<long>(reach);
        for (long d = -reachAt; placed && d <= reachAt; ++d) {
            const long from = offset + static_cast<long>(at) + d;
            if (from < 0 || from + static_cast<long>(stretch) > size)
                continue;
            const double s =
                StretchScore(recording, static_cast<std::size_t>(from), sound, at, stretch);
            if (s > best) {
                best = s;
                bestOffset = offset + d;
            }
        }
        if (best < kFound) {
            // Not near where it belongs (or the first one): anywhere, so that a jump of any
            // size shows as one.
            long where = 0;
            best = lookUp(at, offset + static_cast<long>(at), where);
            bestOffset = where - static_cast<long>(at);
        }
        if (best < kFound) {
            jumps.push_back({at, 0, 0, false, !confirmed});
            continue;
        }
        if (placed && std::labs(bestOffset - offset) > 2) // a resampler's rounding: a sample or two
            jumps.push_back({at, bestOffset - offset,
                             static_cast<std::size_t>(bestOffset + static_cast<long>(at)), true,
                             !confirmed});
        else if (placed)
            confirmed = true;
        offset = bestOffset;
        placed = true;
    }
    return jumps;
}
