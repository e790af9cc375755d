/*
 * Builds a PCM WAVE file byte by byte in a vector, low byte first whatever the host's order, and
 * joins fixture names to the source tree's path.
 */
#include "tests/support/WaveImage.h"

namespace {

void Put16(std::vector<char>& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::vector<char>& out, unsigned long v) {
    Put16(out, static_cast<unsigned>(v & 0xFFFF));
    Put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}
void PutId(std::vector<char>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

} // namespace

std::vector<char> MakeWaveImage(WORD channels, DWORD rate, WORD bits,
                                const std::vector<BYTE>& samples) {
    const std::size_t padded = samples.size() + (samples.size() & 1);
    std::vector<char> out;
    PutId(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: three 8-bit samples pad to 4, giving 40 here
    // and 48 bytes in all.
    Put32(out, 4 + 8 + 16 + 8 + padded);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * channels * (bits / 8u));
    Put16(out, channels * (bits / 8u));
    Put16(out, bits);
    PutId(out, "data");
    // The unpadded count, so a reader does not take the pad byte for a sample.
    Put32(out, samples.size());
    out.insert(out.end(), samples.begin(), samples.end());
    if (padded != samples.size())
        out.push_back(0);
    return out;
}

std::string WaveFixture(const std::string& name) {
    return std::string(LUMEKO_SOURCE_DIR) + "/tests/fixtures/wave/" + name;
}
