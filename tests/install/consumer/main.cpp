// A program of someone else's that uses the installed mixer: it loads a wave into a session
// and writes the converted samples out, claims and releases the device, or prints the mixer's
// message. Names of its own (OwnNames.cpp, OwnTypes.cpp) live beside the mixer's.
//   consumer IN OUT [RATE]
#include <wavemix/WaveMix.h>
#include <wavemix/platform/mmio/MmioInfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

int OwnNameCalls();   // OwnNames.cpp
bool X11NamesAgree(); // X11Names.cpp
bool OwnTypesAgree(); // OwnTypes.cpp

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    MixConfig config{};
    config.Size = sizeof config;
    if (argc > 3) {
        config.Flags = MIXCONFIG_USE_RATE;
        config.RateCode = static_cast<wavemix::WORD>(std::atoi(argv[3]));
    }
    try {
        hMixSession session = WaveMixConfigInit(&config);
        MixWave* wave = WaveMixOpenWave(session, argv[1], nullptr, OPENWAVE_FILE);
        std::FILE* out = std::fopen(argv[2], "wb");
        if (!out)
            return 1;
        std::fwrite(wave->Header.lpData, 1, wave->Header.dwBufferLength, out);
        std::fclose(out);
        unsigned length = wave->Header.dwBufferLength;
        // The same wave from an image in memory, described with the installed headers alone.
        std::ifstream file(argv[1], std::ios::binary);
        const std::vector<char> image{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
        wavemix::MMIOINFO info{};
        info.fccIOProc = wavemix::FOURCC_MEM;
        info.pchBuffer = image.data();
        info.cchBuffer = static_cast<wavemix::LONG>(image.size());
        MixWave* fromMemory = WaveMixOpenWave(session, reinterpret_cast<const char*>(&info),
                                              nullptr, OPENWAVE_MEMORY);
        if (fromMemory->Header.dwBufferLength != length) {
            std::printf("error: the memory image loaded otherwise\n");
            return 1;
        }
        WaveMixFreeWave(session, fromMemory);
        WaveMixActivate(session, 1);
        WaveMixActivate(session, 0);
        // Caught by its base, whatever classes of the same names the program has.
        bool caught = false;
        try {
            WaveMixOpenWave(session, "/nonexistent/none.wav", nullptr, OPENWAVE_FILE);
        } catch (const std::exception&) {
            caught = true;
        }
        if (!caught || !OwnTypesAgree()) {
            std::printf("error: the program's own names met the mixer's\n");
            return 1;
        }
        WaveMixFreeWave(session, wave);
        WaveMixCloseSession(session);
        if (OwnNameCalls() != 0) {
            std::printf("error: the mixer called the program's own functions\n");
            return 1;
        }
        if (!X11NamesAgree())
            return 1;
        std::printf("%u\n", length);
    } catch (const EWaveMixError& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    return 0;
}
