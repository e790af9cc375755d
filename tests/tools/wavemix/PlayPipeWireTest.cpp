// `wavemix play` on the default device as a Debian desktop has it: ALSA into a private PipeWire
// whose null sink is recorded. Stereo plays are compared with their file stretch by stretch, so
// a few lost or added milliseconds anywhere in them show.
#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"
#include "tests/support/SoundMatch.h"
#include "tests/tools/wavemix/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Noise, smoothed so that it stays well inside the band any resampler keeps, different on the
// two channels: every stretch of it is unlike every other, so each is found where it plays.
std::string StereoNoise(unsigned frames, std::uint32_t seed) {
    std::string data;
    double left = 0, right = 0;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 24) - 128.0;
    };
    for (unsigned i = 0; i < frames; ++i) {
        left = 0.7 * left + 0.3 * next();
        right = 0.7 * right + 0.3 * next();
        data.push_back(static_cast<char>(128 + static_cast<int>(left * 1.2)));
        data.push_back(static_cast<char>(128 + static_cast<int>(right * 1.2)));
    }
    return data;
}

// One channel of interleaved stereo: of 8-bit file bytes, or of the recording's samples.
std::vector<float> Channel(const std::string& bytes, int channel) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < bytes.size(); i += 2)
        out.push_back(static_cast<float>((static_cast<unsigned char>(bytes[i]) - 128) * 256));
    return out;
}
std::vector<float> Channel(const std::vector<std::int16_t>& samples, int channel) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += 2)
        out.push_back(samples[i]);
    return out;
}

class WavemixPlayPipeWire : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wavemix-pipewire-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        FDir = pattern + "/";
        fs::create_directories(FDir + "settings");
        ASSERT_TRUE(FServer.Start()) << FServer.Error();
    }
    void TearDown() override {
        FServer.Stop();
        fs::remove_all(FDir);
    }

    std::string FDir;
    PipeWireServer FServer;
};

TEST_F(WavemixPlayPipeWire, TenStereoPlaysAreHeardWholeAtBothRates) {
    struct Rate {
        unsigned hz;
        const char* option;
    };
    const Rate rates[] = {{22050, "22"}, {11025, "11"}};
    int play = 0;
    std::ostringstream faults;
    for (int round = 0; round < 5; ++round) {
        for (const Rate& rate : rates) {
            ++play;
            const std::string data =
                StereoNoise(rate.hz * 3 / 2, 1000u + static_cast<unsigned>(play));
            const std::string wave = FDir + "noise" + std::to_string(play) + ".wav";
            std::ofstream(wave, std::ios::binary) << WaveBytes(2, rate.hz, 8, data);
            const std::string raw = FDir + "rec" + std::to_string(play) + ".raw";
            ASSERT_TRUE(FServer.StartRecording(raw, rate.hz, 2)) << FServer.Error();
            ToolResult result = RunTool({"play", "--rate", rate.option, "--stereo", wave},
                                        {{"WAVEOUT_DRIVER", "alsa"},
                                         {"WINDIR", FDir + "settings"},
                                         {"XDG_RUNTIME_DIR", FServer.RuntimeDir()}});
            SleepMs(500); // the end of the sound reaches the recorder, on a busy machine too
            FServer.StopRecording();
            ASSERT_EQ(result.status, 0) << result.err;
            const std::vector<std::int16_t> samples = SoundServer::ReadRecording(raw);
            for (int channel = 0; channel < 2; ++channel) {
                // Stretches of 10 ms, each looked for within 10 ms of where it belongs.
                const std::vector<StretchJump> jumps =
                    StretchJumps(Channel(samples, channel), Channel(data, channel), rate.hz / 100,
                                 rate.hz / 100);
                for (const StretchJump& jump : jumps)
                    faults << "play " << play << " at " << rate.hz << " Hz, channel " << channel
                           << ": " << (jump.shift == 0 ? "not found" : "jump of ")
                           << (jump.shift == 0 ? "" : std::to_string(jump.shift) + " samples")
                           << " at " << static_cast<double>(jump.at) / rate.hz << " s\n";
            }
        }
    }
    EXPECT_EQ(faults.str(), "") << "plays through PipeWire that were not heard whole";
}

} // namespace
