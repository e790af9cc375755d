// `wavemix play` on the real default device, through each sound server a desktop runs behind
// ALSA: PulseAudio, and PipeWire through its ALSA plugin. What the tool hands to ALSA is tapped
// and must be exactly what `wavemix render` makes of the same command; the sink is recorded,
// and a stereo play must be heard whole from start to end, beside a pilot on the sink's rear
// pair that tells the machine's lost cycles from the program's (on PulseAudio's stock stereo
// sink, which has no room for it, a second recorder does). Through each server, tuned and as
// users run them.
#include "tests/support/PlayCheck.h"
#include "tests/support/Process.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/SoundServers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveImage.h"
#include "tests/tools/wavemix/ToolRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

constexpr int kPlays = 10;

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

struct Rate {
    unsigned hz;
    const char* option;
};
const Rate kRates[] = {{22050, "22"}, {11025, "11"}};

// What one play showed: the program's faults, and the cycles the machine lost in it.
struct Outcome {
    std::string faults;
    unsigned lostCycles = 0;
    bool played = false;         // the tool ended the play as done
    bool tapWrong = false;       // the tap is not the stream
    bool recordingWrong = false; // the recording does not hold the stream whole
    bool deviceLost = false;     // the device counted drop-outs

    // What only the program can have done: a failed play, a wrong tap, the device's own losses.
    bool ProgramAtFault() const { return !played || tapWrong || deviceLost; }
};

template <class Server> class WavemixPlay : public testing::Test {
protected:
    void SetUp() override {
        FTemp.emplace("wavemix-play");
        FDir = FTemp->Path();
        fs::create_directories(FDir + "settings");
        ASSERT_NO_FATAL_FAILURE(StartServer({}));
    }
    void TearDown() override {
        FServer.Stop();
        FTemp.reset();
    }

    // The server with a 4-channel sink at 48 kHz, ALSA's default tapped (into FDir/tap.raw)
    // behind the stages `before` and in front of the stages `after`.
    void StartServer(const std::vector<std::string>& before,
                     const std::vector<std::string>& after = {}) {
        FServer.Stop();
        std::vector<std::string> stages = before;
        stages.push_back("type file file \"" + Tap() + "\" format \"raw\"");
        stages.insert(stages.end(), after.begin(), after.end());
        FServer.SetAlsaStages(stages,
                              "pcm_type.lumeko_skip { lib \"" LUMEKO_ALSA_SKIP_PLUGIN "\" }\n");
        typename Server::Options options;
        options.sinkChannels = 4;
        if constexpr (std::is_same_v<Server, PulseServer>)
            options.sinkRate = 48000;
        ASSERT_TRUE(FServer.Start(options)) << FServer.Error();
    }

    std::string Tap() const { return FDir + "tap.raw"; }

    // Whether the sink has a rear pair for the pilot: the stock sink is stereo.
    static constexpr bool kPilot = !std::is_same_v<Server, StockPulseServer>;
    static constexpr unsigned kRecorded = kPilot ? 4 : 2; // the channels recorded

    ToolEnv Env() const {
        ToolEnv env = {{"WAVEOUT_DRIVER", "alsa"}, {"WINDIR", FDir + "settings"}};
        for (const std::string& setting : FServer.ClientEnvironment()) {
            const std::size_t equals = setting.find('=');
            env[setting.substr(0, equals)] = setting.substr(equals + 1);
        }
        return env;
    }

    // The stream `wavemix play` must hand over for the file: what `wavemix render` makes of it,
    // in the device's 16-bit samples.
    std::vector<std::int16_t> Rendered(const std::string& wave, const Rate& rate) {
        const std::string out = wave + ".render.wav";
        ToolResult result =
            RunTool({"render", "--out", out, "--rate", rate.option, "--stereo", "0:" + wave});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<char> file = ReadFileBytes(out);
        return Widen8(SplitWave(std::string(file.begin(), file.end())).data);
    }

    // Plays a second and a half of noise and judges the tap and, when `record`, the recording.
    Outcome PlayOnce(const Rate& rate, int play, bool record) {
        Outcome outcome;
        const std::string data = StereoNoise(rate.hz * 3 / 2, 1000u + static_cast<unsigned>(play));
        const std::string wave = FDir + "noise" + std::to_string(play) + ".wav";
        std::ofstream(wave, std::ios::binary) << WaveBytes(2, rate.hz, 8, data);
        const std::vector<std::int16_t> expected = Rendered(wave, rate);
        const unsigned sinkRate = FServer.SinkRate();
        const std::string raw = FDir + "rec" + std::to_string(play) + ".raw";
        const std::string witnessRaw = FDir + "rec" + std::to_string(play) + "-witness.raw";
        if (record && kPilot) {
            const std::string pilot = FDir + "pilot.wav";
            std::ofstream(pilot, std::ios::binary) << PilotWave(sinkRate, sinkRate * 6);
            EXPECT_TRUE(FServer.StartRecording(raw, sinkRate, 4)) << FServer.Error();
            EXPECT_TRUE(FServer.StartPilot(pilot)) << FServer.Error();
            // The pilot plays before the sound starts, so that it covers all of it.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (Peak(Channel(SoundServer::ReadRecording(raw), 4, 2)) == 0 &&
                   Clock::now() < deadline)
                SleepMs(20);
            SleepMs(100);
        } else if (record) {
            EXPECT_TRUE(FServer.StartRecordings({raw, witnessRaw}, sinkRate, 2)) << FServer.Error();
        }
        const ToolResult result = RunTool({"play", "--rate", rate.option, "--stereo", wave}, Env());
        std::ostringstream faults;
        outcome.played = result.status == 0;
        if (result.status != 0)
            faults << "the play failed (" << result.status << "): " << result.err;
        if (const unsigned dropOuts = ReportedDropOuts(result.err); dropOuts != 0) {
            outcome.deviceLost = true;
            faults << "the device counted " << dropOuts << " drop-outs\n";
        }
        if (const std::string tap = TapFault(Samples16(ReadFileBytes(Tap())), expected, 2);
            !tap.empty()) {
            outcome.tapWrong = true;
            faults << tap << "\n";
        }
        if (record) {
            SleepMs(500); // the end of the sound reaches the recorder, on a busy machine too
            FServer.StopRecording();
            const std::vector<std::int16_t> samples = SoundServer::ReadRecording(raw);
            const std::vector<std::int16_t> second =
                kPilot ? std::vector<std::int16_t>() : SoundServer::ReadRecording(witnessRaw);
            for (unsigned channel = 0; channel < 2; ++channel) {
                const std::vector<float> heard =
                    Resample(Channel(expected, 2, channel), rate.hz, sinkRate);
                const RecordingVerdict verdict = CheckRecording(
                    Channel(samples, kRecorded, channel), heard, sinkRate, FServer.CycleFrames(),
                    kPilot ? PilotJumps(Channel(samples, 4, 2 + channel))
                           : RecordingJumps(Channel(second, 2, channel), heard, sinkRate),
                    "channel " + std::to_string(channel),
                    sinkRate * FServer.MonitorMissesStartMs() / 1000);
                faults << verdict.faults;
                outcome.recordingWrong |= !verdict.faults.empty();
                outcome.lostCycles += verdict.lostCycles;
            }
        }
        if (!faults.str().empty())
            outcome.faults = "play " + std::to_string(play) + " at " + std::to_string(rate.hz) +
                             " Hz: " + faults.str();
        return outcome;
    }

    // Frames of a stream at `rate` in one cycle of the server (at least one).
    unsigned CycleAt(unsigned rate) const {
        const unsigned cycle = FServer.CycleFrames() != 0 ? FServer.CycleFrames() : 256;
        return static_cast<unsigned>(
            std::lround(static_cast<double>(cycle) * rate / FServer.SinkRate()));
    }

    std::optional<TempFolder> FTemp;
    std::string FDir;
    Server FServer;
};

TYPED_TEST_SUITE(WavemixPlay, AlsaSoundServers, SoundServerNames);

TYPED_TEST(WavemixPlay, TenStereoPlaysAreHandedOverExactlyAndHeardWhole) {
    std::ostringstream faults;
    unsigned spoiled = 0, lost = 0;
    int play = 0;
    for (int round = 0; round < kPlays / 2; ++round) {
        for (const Rate& rate : kRates) {
            ++play;
            // A play the machine spoiled is tried again. So is one whose only fault is in the
            // recording while the tap is exact and the device lost nothing: the loss then lies
            // between the device and the recorder, where the machine's pauses also strike
            // (the server plugin's thread inside the player, which the pilot does not share).
            // Such a fault fails the test when every try shows it; the tap's and the device's
            // faults fail it at once.
            Outcome outcome;
            bool faultEveryTry = true;
            RetryWhileTheMachineSpoils(kSoundTries, [&](int, bool& spoilt) {
                outcome = this->PlayOnce(rate, play, true);
                lost += outcome.lostCycles;
                faultEveryTry = faultEveryTry && !outcome.faults.empty();
                spoilt =
                    !outcome.ProgramAtFault() && (outcome.recordingWrong || outcome.lostCycles > 0);
            });
            if (outcome.ProgramAtFault() || faultEveryTry)
                faults << outcome.faults;
            else if (!outcome.faults.empty() || outcome.lostCycles > 0)
                ++spoiled;
        }
    }
    EXPECT_EQ(faults.str(), "") << "plays through " << this->FServer.Name()
                                << " that were not handed over or heard whole";
    if (faults.str().empty() && spoiled > 0)
        GTEST_SKIP() << "the machine lost " << lost << " cycles of " << this->FServer.Name() << "; "
                     << spoiled << " of " << kPlays << " plays were spoiled in all " << kSoundTries
                     << " tries";
}

TYPED_TEST(WavemixPlay, TheSoundServerHearsBothFiles) {
    const std::string& dir = this->FDir;
    // Two tones of half a second each, 8-bit at 11025 Hz: a square wave of period 25 samples
    // (441 Hz) and a quieter one of period 49, so that both are far above the silence.
    std::string loud, soft;
    for (int i = 0; i < 5512; ++i) {
        loud.push_back(static_cast<char>(i % 25 < 12 ? 228 : 28));
        soft.push_back(static_cast<char>(i % 49 < 24 ? 168 : 88));
    }
    std::ofstream(dir + "loud.wav", std::ios::binary) << WaveBytes(1, 11025, 8, loud);
    std::ofstream(dir + "soft.wav", std::ios::binary) << WaveBytes(1, 11025, 8, soft);

    const unsigned rate = this->FServer.SinkRate();
    const unsigned channels = this->kRecorded;
    ASSERT_TRUE(this->FServer.StartRecording(dir + "rec.raw", rate, channels))
        << this->FServer.Error();
    ToolResult result = RunTool({"play", dir + "loud.wav", dir + "soft.wav"}, this->Env());
    SleepMs(300);
    this->FServer.StopRecording();
    const std::vector<float> samples =
        Channel(SoundServer::ReadRecording(dir + "rec.raw"), channels, 0);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Half a second of sound; most of it clearly audible.
    std::size_t loudSamples = 0;
    for (float s : samples)
        if (s > 8000 || s < -8000)
            ++loudSamples;
    EXPECT_GT(loudSamples, rate * 4 / 10) << "of " << samples.size() << " recorded";
    EXPECT_LT(loudSamples, rate * 8 / 10) << "longer than the sound";
}

using WavemixPlayPipeWireFaults = WavemixPlay<PipeWireServer>;

// The checks catch what they are for, through PipeWire, whose losses they tell from ours (ALSA's
// stage of our own does not open in front of PulseAudio's plugin). A writer that skips a cycle's
// worth of frames (faked by a stage that loses them in front of the tap) leaves a jump a recording
// cannot tell from the machine's: the tap shows it. A block lost behind the tap, on its way to the
// server, leaves the tap whole: the recording shows it.
TEST_F(WavemixPlayPipeWireFaults, ACycleSkippedByTheWriterFailsTheTap) {
    const Rate& rate = kRates[0];
    const unsigned frames = CycleAt(rate.hz);
    ASSERT_NO_FATAL_FAILURE(StartServer({"type lumeko_skip at " + std::to_string(rate.hz * 3 / 4) +
                                         " frames " + std::to_string(frames)}));
    int caught = 0;
    std::string last;
    for (int play = 1; play <= 10; ++play) {
        const Outcome outcome = PlayOnce(rate, play, false);
        caught += outcome.played && outcome.tapWrong;
        last = outcome.faults;
    }
    EXPECT_EQ(caught, 10) << frames << " frames skipped; last: " << last;
}

TEST_F(WavemixPlayPipeWireFaults, ABlockLostBehindTheTapFailsTheRecording) {
    const Rate& rate = kRates[0];
    const unsigned blockFrames = 4096 / 2; // the mixer's block at 22050 Hz, 8-bit stereo
    ASSERT_NO_FATAL_FAILURE(
        StartServer({}, {"type lumeko_skip at " + std::to_string(rate.hz * 3 / 4) + " frames " +
                         std::to_string(blockFrames)}));
    int caught = 0, tapFaults = 0;
    std::string last;
    for (int play = 1; play <= 10; ++play) {
        const Outcome outcome = PlayOnce(rate, play, true);
        tapFaults += outcome.tapWrong;
        caught += outcome.played && outcome.recordingWrong;
        last = outcome.faults;
    }
    EXPECT_EQ(tapFaults, 0) << "the tap saw a loss behind it: " << last;
    EXPECT_EQ(caught, 10) << "last: " << last;
}

// Stopped (not ended), PulseAudio holds every call into it; the device must notice that it no
// longer plays.
TEST(WavemixPlayPulseAudio, ASoundServerThatStopsFailsThePlay) {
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
    // The server is stopped once the tone is heard.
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

// The server killed mid-play and started again at once, as a crash that a session restarts: the
// tool plays on through it, as the toy does, and says what was lost. Through each server as
// users run it.
template <class Server> class WavemixPlayServerReturn : public testing::Test {
protected:
    TempFolder FTemp{"wavemix-return"};
    Server FServer;
};

using ReturningServers = testing::Types<StockPulseServer, PulseServer, PipeWireServer,
                                        PipeWire1024Server, PipeWireNativeServer>;
TYPED_TEST_SUITE(WavemixPlayServerReturn, ReturningServers, SoundServerNames);

TYPED_TEST(WavemixPlayServerReturn, APlayGoesOnThroughAServerStartedAgainAndCountsTheLoss) {
    const std::string& dir = this->FTemp.Path();
    fs::create_directories(dir + "settings");
    std::string tone;
    for (int i = 0; i < 11025 * 4; ++i)
        tone.push_back(static_cast<char>(i % 25 < 12 ? 228 : 28));
    std::ofstream(dir + "long.wav", std::ios::binary) << WaveBytes(1, 11025, 8, tone);
    TypeParam& server = this->FServer;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(server.StartRecording(dir + "rec.raw", server.SinkRate(), 2)) << server.Error();

    ToolEnv env = {{"WAVEOUT_DRIVER", server.Driver()}, {"WINDIR", dir + "settings"}};
    for (const std::string& setting : server.ClientEnvironment()) {
        const std::size_t equals = setting.find('=');
        env[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    ToolResult result;
    std::thread player([&] { result = RunTool({"play", dir + "long.wav"}, env, 60000); });
    // Once the tone is heard, the server goes and comes back.
    bool heard = false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!heard && Clock::now() < deadline) {
        for (std::int16_t s : SoundServer::ReadRecording(dir + "rec.raw"))
            heard |= s > 8000 || s < -8000;
        SleepMs(50);
    }
    SleepMs(500);
    server.Kill();
    const bool back = server.Restart();
    player.join();

    ASSERT_TRUE(heard) << "the tone was never heard";
    ASSERT_TRUE(back) << server.Error();
    EXPECT_FALSE(result.killed) << "the play hung";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_GE(ReportedDropOuts(result.err), 1u) << "the loss was not said: " << result.err;
}

} // namespace
