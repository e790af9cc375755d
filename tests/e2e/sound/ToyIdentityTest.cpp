// The toy on a PipeWire desktop (a private PipeWire with WirePlumber) and under PulseAudio, as
// users run it: with no WAVEOUT_DRIVER it plays natively where PipeWire answers, and on every
// path its stream shows as "Lumeko2" with its icon and the role of a game; natively its press
// is heard, also after the server came back.
#include "tests/support/SoundMatch.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ToyIdentityTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("toy-identity"));
        FToyFolder = FFolder / "toy";
        InstallToy(FToyFolder, {"1.wav", "2.wav"});
    }
    void TearDown() override {
        FToy.Kill();
        FPipeWire.Stop();
        ToyDesktopTest::TearDown();
    }

    // What `command` prints, run with the server's client environment.
    std::string Output(const SoundServer& server, std::vector<std::string> command) {
        command.insert(command.begin(), "env");
        const std::vector<std::string> env = server.ClientEnvironment();
        command.insert(command.begin() + 1, env.begin(), env.end());
        std::string out;
        RunCommand(command, &out, 5000);
        return out;
    }
    // Waits until the listing shows every one of `wanted`; answers the last listing.
    std::string WaitToList(const SoundServer& server, const std::vector<std::string>& command,
                           const std::vector<std::string>& wanted) {
        std::string out;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        do {
            out = Output(server, command);
            if (std::all_of(wanted.begin(), wanted.end(),
                            [&](const std::string& w) { return out.find(w) != std::string::npos; }))
                break;
            SleepMs(200);
        } while (Clock::now() < deadline);
        return out;
    }
    void ExpectListed(const std::string& out, const std::vector<std::string>& wanted,
                      const char* path) {
        for (const std::string& w : wanted)
            EXPECT_NE(out.find(w), std::string::npos) << path << ": " << w << " in:\n" << out;
    }
    // Presses ダルイ with the monitor recorded: whether 1.wav was heard whole.
    bool SighHeard(const std::string& window, const std::string& name) {
        const fs::path raw = FFolder / (name + ".raw");
        EXPECT_TRUE(FPipeWire.StartRecording(raw.string(), kToyRate, 1)) << FPipeWire.Error();
        EXPECT_TRUE(Click(window, kDarui.first, kDarui.second));
        const std::vector<float> sigh = ReadWave8((FToyFolder / "1.wav").string());
        const auto end = Clock::now() + std::chrono::seconds(6);
        bool heard = false;
        while (!heard && Clock::now() < end) {
            SleepMs(500);
            heard =
                !FindSound(ToFloat(SoundServer::ReadRecording(raw.string())), sigh, 0.9).empty();
        }
        FPipeWire.StopRecording();
        return heard;
    }

    fs::path FToyFolder;
    PipeWireServer FPipeWire;
};

const std::vector<std::string> kNativeIdentity = {
    "\"application.name\": \"Lumeko2\"", "\"application.icon-name\": \"lumeko2\"",
    "\"media.role\": \"Game\"", "\"media.name\": \"Lumeko2 sounds\""};

TEST_F(ToyIdentityTest, OnPipeWireTheToyPlaysNativelyUnderItsOwnName) {
    PipeWireServer::Options options;
    options.sinkChannels = 1;
    options.clockRate = kToyRate * 4;
    ASSERT_TRUE(FPipeWire.Start(options)) << FPipeWire.Error();
    // Unset: the toy chooses, as on a desktop.
    const std::string window = StartToy(FToyFolder, {"WAVEOUT_DRIVER="});
    ASSERT_FALSE(window.empty());
    const std::vector<std::string> dump = {"pw-dump"};
    ExpectListed(WaitToList(FPipeWire, dump, kNativeIdentity), kNativeIdentity, "natively");
    EXPECT_EQ(Output(FPipeWire, dump).find("alsa_playback"), std::string::npos)
        << "the toy went through ALSA";
    // As a PulseAudio client (the desktop's volume mixer) lists it.
    const std::vector<std::string> listed = {"application.name = \"Lumeko2\"",
                                             "application.icon_name = \"lumeko2\""};
    ExpectListed(WaitToList(FPipeWire, {"pactl", "list", "sink-inputs"}, listed), listed,
                 "natively, to pactl");
    EXPECT_TRUE(SighHeard(window, "first")) << ReadText(FToyFolder / "toy.log");

    FPipeWire.Kill();
    SleepMs(1000);
    ASSERT_TRUE(FPipeWire.Restart()) << FPipeWire.Error();
    // Pressed at once, as a user would: the device does not wait for a timer to play again.
    EXPECT_TRUE(SighHeard(window, "second")) << "not heard after the server came back\n"
                                             << ReadText(FToyFolder / "toy.log");
    ExpectListed(WaitToList(FPipeWire, dump, kNativeIdentity), kNativeIdentity,
                 "after the server came back");
    EXPECT_TRUE(FToy.Running());
}

TEST_F(ToyIdentityTest, ThroughPipeWiresAlsaPluginTheToyShowsUnderItsOwnName) {
    PipeWireServer::Options options;
    options.sinkChannels = 1;
    ASSERT_TRUE(FPipeWire.Start(options)) << FPipeWire.Error();
    ASSERT_FALSE(StartToy(FToyFolder).empty());
    ExpectListed(WaitToList(FPipeWire, {"pw-dump"}, kNativeIdentity), kNativeIdentity,
                 "through pipewire-alsa");
}

TEST_F(ToyIdentityTest, ThroughPulseAudiosAlsaPluginTheToyShowsUnderItsOwnName) {
    ASSERT_TRUE(StartToyServer(FPulse)) << FPulse.Error();
    ASSERT_FALSE(StartToy(FToyFolder).empty());
    // The plugin names its stream itself ("ALSA Playback"): the environment reaches only the
    // client's properties.
    const std::vector<std::string> wanted = {"application.name = \"Lumeko2\"",
                                             "application.icon_name = \"lumeko2\"",
                                             "media.role = \"game\""};
    ExpectListed(WaitToList(FPulse, {"pactl", "list", "sink-inputs"}, wanted), wanted,
                 "through the pulse plugin");
}

} // namespace
