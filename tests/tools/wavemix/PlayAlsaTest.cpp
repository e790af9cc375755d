// `wavemix play` on the real default device: ALSA into a private PulseAudio server whose null
// sink is recorded, so the test hears what a user would.
#include "tests/support/PulseServer.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/wavemix/ToolRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(WavemixPlayAlsa, TheSoundServerHearsBothFiles) {
    const TempFolder temp("wavemix-alsa");
    const std::string& dir = temp.Path();
    fs::create_directories(dir + "settings");

    // Two tones of half a second each, 8-bit at 11025 Hz: a square wave of period 25 samples
    // (441 Hz) and a quieter one of period 49, so that both are far above the silence.
    std::string loud, soft;
    for (int i = 0; i < 5512; ++i) {
        loud.push_back(static_cast<char>(i % 25 < 12 ? 228 : 28));
        soft.push_back(static_cast<char>(i % 49 < 24 ? 168 : 88));
    }
    std::ofstream(dir + "loud.wav", std::ios::binary) << WaveBytes(1, 11025, 8, loud);
    std::ofstream(dir + "soft.wav", std::ios::binary) << WaveBytes(1, 11025, 8, soft);

    PulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(server.StartRecording(dir + "rec.raw")) << server.Error();
    ToolResult result = RunTool({"play", dir + "loud.wav", dir + "soft.wav"},
                                {{"WAVEOUT_DRIVER", "alsa"},
                                 {"WINDIR", dir + "settings"},
                                 {"XDG_RUNTIME_DIR", server.RuntimeDir()}});
    server.StopRecording();
    std::vector<std::int16_t> samples = PulseServer::ReadRecording(dir + "rec.raw");
    server.Stop();

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Half a second of sound at 44100 samples a second; most of it clearly audible.
    std::size_t loudSamples = 0;
    for (std::int16_t s : samples)
        if (s > 8000 || s < -8000)
            ++loudSamples;
    EXPECT_GT(loudSamples, 44100u * 4 / 10) << "of " << samples.size() << " recorded";
    EXPECT_LT(loudSamples, 44100u * 8 / 10) << "longer than the sound";
}

TEST(WavemixPlayAlsa, ASoundServerThatStopsFailsThePlay) {
    const TempFolder temp("wavemix-alsa");
    const std::string& dir = temp.Path();
    fs::create_directories(dir + "settings");
    std::string tone;
    for (int i = 0; i < 11025 * 20; ++i)
        tone.push_back(static_cast<char>(i % 25 < 12 ? 228 : 28));
    std::ofstream(dir + "long.wav", std::ios::binary) << WaveBytes(1, 11025, 8, tone);

    PulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(server.StartRecording(dir + "rec.raw")) << server.Error();
    // The server is stopped (not ended: it holds every call into it) once the tone is heard.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (std::int16_t s : PulseServer::ReadRecording(dir + "rec.raw"))
                if (s > 8000 || s < -8000) {
                    kill(server.Pid(), SIGSTOP);
                    stopped = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ToolResult result = RunTool({"play", dir + "long.wav"},
                                {{"WAVEOUT_DRIVER", "alsa"},
                                 {"WINDIR", dir + "settings"},
                                 {"XDG_RUNTIME_DIR", server.RuntimeDir()}},
                                60000);
    stopper.join();
    kill(server.Pid(), SIGCONT);
    server.StopRecording();
    server.Stop();

    ASSERT_TRUE(stopped) << "the tone was never heard";
    EXPECT_FALSE(result.killed) << "the play hung on the stopped server";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "wavemix: the sound device stopped playing\n");
}

} // namespace
