// A program of someone else's that uses the installed mixer: it loads a wave into a session
// and writes the converted samples out, or prints the mixer's message.
//   consumer IN OUT [RATE]
#include <wavemix/WaveMix.h>

#include <cstdio>
#include <cstdlib>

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
        std::printf("%u\n", static_cast<unsigned>(wave->Header.dwBufferLength));
        WaveMixFreeWave(session, wave);
        WaveMixCloseSession(session);
    } catch (const EWaveMixError& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    return 0;
}
