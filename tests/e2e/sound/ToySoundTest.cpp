// The toy as a user meets it: started on a private X server with a private PulseAudio server
// behind ALSA's default device, its buttons clicked through the X server, and the sound
// server's output recorded and searched for the toy's two sounds.
#include "tests/support/SoundMatch.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 11025; // the sink runs at the toy's rate, so nothing is resampled

class ToySoundTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("toy-sound"));
        PulseServer::Options options;
        options.sinkRate = kRate;
        ASSERT_TRUE(FPulse.Start(options)) << FPulse.Error();
    }

    // The toy in a folder of its own, with the given sounds.
    fs::path Install(const std::string& name, const std::vector<const char*>& sounds) {
        const fs::path folder = FFolder / name;
        InstallToy(folder, sounds);
        return folder;
    }

    // The first 泣く of a run is answered in a box: it is read and dismissed after a while
    // (the sound plays on meanwhile).
    static void AnswerBox() {
        std::string box = WaitForWindow(kBox, 5000);
        ASSERT_FALSE(box.empty()) << "no message box after the first 泣く";
        SleepMs(400);
        ASSERT_TRUE(PressKey(box, "Return"));
        ASSERT_TRUE(WaitForNoWindow(kBox, 5000));
    }
};

double Seconds(std::size_t samples) {
    return static_cast<double>(samples) / kRate;
}

double Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

TEST_F(ToySoundTest, EveryPressSoundsItsWave) {
    const fs::path folder = Install("toy", {"1.wav", "2.wav"});
    const std::vector<float> sigh = ReadWave8((folder / "1.wav").string());
    const std::vector<float> sob = ReadWave8((folder / "2.wav").string());
    ASSERT_FALSE(sigh.empty());
    ASSERT_FALSE(sob.empty());
    const fs::path raw = FFolder / "toy.raw";
    ASSERT_TRUE(FPulse.StartRecording(raw.string(), kRate, 1)) << FPulse.Error();
    const std::string window = StartToy(folder);
    ASSERT_FALSE(window.empty());

    // The clicks, each long enough after the one before for its sound to have ended. The time
    // of a click is taken once the server has it.
    std::vector<Clock::time_point> clicks;
    auto click = [&](const std::vector<std::pair<int, int>>& points, unsigned pauseMs = 0) {
        ASSERT_TRUE(Click(window, points, pauseMs));
        clicks.push_back(Clock::now());
    };
    click({kDarui});
    SleepMs(1500);
    click({kNaku});
    AnswerBox();
    SleepMs(1200);
    click({kNaku}); // no box this time
    SleepMs(400);
    EXPECT_TRUE(FindWindows(kBox).empty());
    SleepMs(1100);
    click({kDarui, kNaku}); // both buttons at once
    SleepMs(2000);
    click({kDarui, kDarui}, 100); // ダルイ twice in quick succession
    SleepMs(2500);
    ASSERT_EQ(clicks.size(), 5u);
    FPulse.StopRecording();
    EXPECT_TRUE(FToy.Running()) << ReadText(folder / "toy.log");

    const std::vector<float> recording = ToFloat(PulseServer::ReadRecording(raw.string()));
    const std::vector<std::size_t> sighs = FindSound(recording, sigh, 0.6);
    const std::vector<std::size_t> sobs = FindSound(recording, sob, 0.6);
    ASSERT_EQ(sighs.size(), 4u) << "1.wav heard " << sighs.size() << " times";
    ASSERT_EQ(sobs.size(), 3u) << "2.wav heard " << sobs.size() << " times";

    // Every sound starts as long after its click as the first one did (a constant latency of
    // the path to the sound server), give or take the scheduling of the programs involved.
    const double latency = Seconds(sighs[0]);
    auto expectAfterClick = [&](std::size_t at, std::size_t press, const char* what) {
        EXPECT_NEAR(Seconds(at) - latency, Since(clicks[0], clicks[press]), 0.35) << what;
    };
    expectAfterClick(sobs[0], 1, "2.wav after the first 泣く");
    expectAfterClick(sobs[1], 2, "2.wav after the second 泣く");
    expectAfterClick(sighs[1], 3, "1.wav after ダルイ pressed with 泣く");
    expectAfterClick(sighs[2], 4, "1.wav after the first of two quick ダルイ");

    // Pressed together, 泣く's sound starts while ダルイ's still sounds.
    EXPECT_GT(sobs[2], sighs[1]);
    EXPECT_LT(sobs[2], sighs[1] + sigh.size()) << "the two sounds do not overlap";
    // Two quick presses of one button: the second sound follows the first, queued behind it
    // rather than mixed over it. (A machine too busy to refill the output in time may leave a
    // short silence between them.)
    EXPECT_GE(Seconds(sighs[3] - sighs[2]), Seconds(sigh.size()) - 0.005);
    EXPECT_LE(Seconds(sighs[3] - sighs[2]), Seconds(sigh.size()) + 0.15);

    // Each sound was heard whole, including the one that played while the box was up.
    const std::vector<double> sighScore = NormalisedCorrelation(recording, sigh);
    const std::vector<double> sobScore = NormalisedCorrelation(recording, sob);
    for (std::size_t at : {sighs[0], sighs[3]})
        EXPECT_GT(sighScore[at], 0.95);
    for (std::size_t at : sobs)
        EXPECT_GT(sobScore[at], 0.95);
}

TEST_F(ToySoundTest, WithoutTheFirstSoundBothButtonsStaySilentAndNothingElseChanges) {
    struct Run {
        std::vector<const char*> sounds;
        std::vector<unsigned char> afterDarui, afterNaku, atEnd;
        float peak = 0;
    };
    Run runs[2] = {{{"1.wav", "2.wav"}, {}, {}, {}, 0}, {{"2.wav"}, {}, {}, {}, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "with both sounds" : "without 1.wav");
        Run& run = runs[i];
        const std::string name = i == 0 ? "whole" : "no-sigh";
        const fs::path folder = Install(name, run.sounds);
        const fs::path raw = FFolder / (name + ".raw");
        ASSERT_TRUE(FPulse.StartRecording(raw.string(), kRate, 1)) << FPulse.Error();
        const std::string window = StartToy(folder);
        ASSERT_FALSE(window.empty());

        ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
        SleepMs(600);
        run.afterDarui = Screenshot(window);
        ASSERT_TRUE(Click(window, kNaku.first, kNaku.second));
        AnswerBox();
        SleepMs(600);
        run.afterNaku = Screenshot(window);
        ASSERT_TRUE(Click(window, {kDarui, kNaku}));
        SleepMs(1800);
        run.atEnd = Screenshot(window);
        FPulse.StopRecording();
        EXPECT_TRUE(FToy.Running()) << ReadText(folder / "toy.log");
        FToy.Kill();
        run.peak = Peak(ToFloat(PulseServer::ReadRecording(raw.string())));
    }
    EXPECT_GT(runs[0].peak, 10000.0f) << "the toy with both sounds was not heard";
    EXPECT_LT(runs[1].peak, 64.0f) << "a sound was heard without 1.wav";
    ASSERT_FALSE(runs[0].atEnd.empty());
    EXPECT_TRUE(runs[0].afterDarui == runs[1].afterDarui);
    EXPECT_TRUE(runs[0].afterNaku == runs[1].afterNaku);
    EXPECT_TRUE(runs[0].atEnd == runs[1].atEnd);
}

TEST_F(ToySoundTest, WithoutAnOutputDeviceNoWindowAppearsAndTheExitCodeIs1) {
    struct NoDevice {
        const char* name;
        std::vector<std::string> env;
    };
    const fs::path noServer = FFolder / "no-server";
    fs::create_directories(noServer);
    fs::permissions(noServer, fs::perms::owner_all, fs::perm_options::replace);
    const NoDevice cases[] = {
        {"the none driver", {"WAVEOUT_DRIVER=none"}},
        {"no sound server", {"XDG_RUNTIME_DIR=" + noServer.string()}},
    };
    int run = 0;
    for (const NoDevice& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Install("no-device-" + std::to_string(run++), {"1.wav", "2.wav"});
        std::vector<std::string> overrides = {"WAVEOUT_DRIVER=alsa", "QT_QPA_PLATFORM=xcb"};
        overrides.insert(overrides.end(), c.env.begin(), c.env.end());
        ASSERT_TRUE(
            FToy.Start((folder / "lumeko2").string(), overrides, (folder / "toy.log").string()));
        // The start-up error box comes up, and no main window with or after it.
        std::string box = WaitForWindow(kBox, 20000);
        ASSERT_FALSE(box.empty()) << ReadText(folder / "toy.log");
        EXPECT_TRUE(FindWindows(kMainWindow).empty());
        EXPECT_NE(ReadText(folder / "toy.log").find("No wave output devices available"),
                  std::string::npos)
            << ReadText(folder / "toy.log");
        ASSERT_TRUE(PressKey(box, "Return"));
        int code = 0;
        ASSERT_TRUE(FToy.Wait(10000, code));
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(FindWindows(kMainWindow).empty());
    }
}

} // namespace
