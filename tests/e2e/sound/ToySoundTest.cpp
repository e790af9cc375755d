// The toy as a user meets it: started on a private X server with a private sound server behind
// ALSA's default device (PulseAudio, and PipeWire through its ALSA plugin as a Debian desktop
// has it), its buttons clicked through the X server, and the sink's output recorded twice at
// once and searched for the toy's two sounds. What the toy hands to ALSA is tapped: the sounds
// that play alone are in it sample for sample.
#include "tests/support/PlayCheck.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/SoundServers.h"
#include "tests/support/ToyDesktop.h"
#include "tests/support/WaveImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

double Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// How often `sound` occurs in `tap` sample for sample.
std::size_t ExactlyIn(const std::vector<std::int16_t>& tap,
                      const std::vector<std::int16_t>& sound) {
    std::size_t count = 0;
    for (auto at = tap.begin();
         (at = std::search(at, tap.end(), sound.begin(), sound.end())) != tap.end();
         at += static_cast<long>(sound.size()))
        ++count;
    return count;
}

template <class Server> class ToySoundTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("toy-sound"));
        FServer.SetAlsaStages({"type file file \"" + Tap() + "\" format \"raw\""});
        ASSERT_TRUE(StartToyServer(FServer)) << FServer.Error();
        FRate = FServer.SinkRate();
    }
    void TearDown() override {
        FToy.Kill();
        FServer.Stop();
        ToyDesktopTest::TearDown();
    }

    std::string Tap() const { return (FFolder / "tap.raw").string(); }

    // The toy in a folder of its own, with the given sounds.
    fs::path Install(const std::string& name, const std::vector<const char*>& sounds) {
        const fs::path folder = FFolder / name;
        InstallToy(folder, sounds);
        return folder;
    }

    // A sound of the toy as the sink's recording holds it: at the sink's rate.
    std::vector<float> Heard(const fs::path& wave) const {
        return Resample(ReadWave8(wave.string()), kToyRate, FRate);
    }

    double Seconds(std::size_t samples) const { return static_cast<double>(samples) / FRate; }

    // The first 泣く of a run is answered in a box: it is read and dismissed after a while
    // (the sound plays on meanwhile).
    static void AnswerBox() {
        std::string box = WaitForWindow(kBox, 5000);
        ASSERT_FALSE(box.empty()) << "no message box after the first 泣く";
        SleepMs(400);
        ASSERT_TRUE(PressKey(box, "Return"));
        ASSERT_TRUE(WaitForNoWindow(kBox, 5000));
    }

    // Whether each of `sound`'s occurrences (at `at` in the first recording) that plays alone
    // is whole, with the second recording as witness: the verdicts summed up.
    RecordingVerdict Whole(const std::vector<float>& first, const std::vector<float>& second,
                           const std::vector<float>& sound, const std::vector<std::size_t>& at,
                           const std::vector<std::size_t>& alone, const char* name) const {
        RecordingVerdict all;
        const std::vector<std::size_t> atSecond = FindSound(second, sound, 0.6);
        const std::size_t margin = FRate / 10;
        auto cut = [&](const std::vector<float>& recording, std::size_t from) {
            const std::size_t start = from > margin ? from - margin : 0;
            const std::size_t end = std::min(recording.size(), from + sound.size() + margin);
            return std::vector<float>(recording.begin() + static_cast<long>(start),
                                      recording.begin() + static_cast<long>(end));
        };
        for (std::size_t i : alone) {
            if (i >= at.size())
                continue;
            // The same occurrence in the second recording: the one as far from its first.
            std::vector<float> witness;
            if (atSecond.size() == at.size())
                witness = cut(second, atSecond[i]);
            const RecordingVerdict v =
                CheckTwoRecordings(cut(first, at[i]), witness, sound, FRate, FServer.CycleFrames(),
                                   std::string(name) + " #" + std::to_string(i + 1),
                                   FRate * FServer.MonitorMissesStartMs() / 1000);
            all.faults += v.faults;
            all.lostCycles += v.lostCycles;
        }
        return all;
    }

    // The toy's sounds at every kind of press, each heard whole and in its time.
    void PressEveryButton();

    Server FServer;
    unsigned FRate = kToyRate;
};

template <class Server> void ToySoundTest<Server>::PressEveryButton() {
    unsigned lost = 0;
    const bool spoiled = RetryWhileTheMachineSpoils(kSoundTries, [&](int attempt, bool& spoilt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        const fs::path folder = this->Install("toy" + std::to_string(attempt), {"1.wav", "2.wav"});
        const std::vector<float> sigh = this->Heard(folder / "1.wav");
        const std::vector<float> sob = this->Heard(folder / "2.wav");
        ASSERT_FALSE(sigh.empty());
        ASSERT_FALSE(sob.empty());
        const std::string name = "toy" + std::to_string(attempt);
        const fs::path raw = this->FFolder / (name + ".raw");
        const fs::path witnessRaw = this->FFolder / (name + "-witness.raw");
        ASSERT_TRUE(
            this->FServer.StartRecordings({raw.string(), witnessRaw.string()}, this->FRate, 1))
            << this->FServer.Error();
        const std::string window =
            this->StartToy(folder, {std::string("WAVEOUT_DRIVER=") + this->FServer.Driver()});
        ASSERT_FALSE(window.empty());

        // The clicks, each long enough after the one before for its sound to have ended. The
        // time of a click is taken once the server has it.
        std::vector<Clock::time_point> clicks;
        auto click = [&](const std::vector<std::pair<int, int>>& points, unsigned pauseMs = 0) {
            ASSERT_TRUE(Click(window, points, pauseMs));
            clicks.push_back(Clock::now());
        };
        click({kDarui});
        SleepMs(1500);
        click({kNaku});
        this->AnswerBox();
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
        this->FServer.StopRecording();
        EXPECT_TRUE(this->FToy.Running()) << ReadText(folder / "toy.log");
        this->FToy.Kill();

        std::vector<float> recording = ToFloat(SoundServer::ReadRecording(raw.string()));
        std::vector<float> witness = ToFloat(SoundServer::ReadRecording(witnessRaw.string()));
        // Counted in either recorder: a sound that only one of them spoiled is that recorder's
        // loss (a recorder's own pause on a loaded machine), and the other is then the one
        // followed.
        auto heardAll = [&](const std::vector<float>& heard) {
            return FindSound(heard, sigh, 0.6).size() == 4 &&
                   FindSound(heard, sob, 0.6).size() == 3;
        };
        if (!heardAll(recording) && heardAll(witness))
            std::swap(recording, witness);
        const std::vector<std::size_t> sighs = FindSound(recording, sigh, 0.6);
        const std::vector<std::size_t> sobs = FindSound(recording, sob, 0.6);
        ASSERT_EQ(sighs.size(), 4u)
            << "1.wav heard " << sighs.size()
            << " times (the other recorder: " << FindSound(witness, sigh, 0.6).size() << ")";
        ASSERT_EQ(sobs.size(), 3u)
            << "2.wav heard " << sobs.size()
            << " times (the other recorder: " << FindSound(witness, sob, 0.6).size() << ")";

        // What the toy handed over holds each sound that played alone as its file has it: the
        // first ダルイ and the two queued ones, and the two 泣く alone. The tap is ALSA's: a
        // native stream is judged by the recording alone.
        const bool tapped = std::string(this->FServer.Driver()) == "alsa";
        const std::vector<std::int16_t> tap = Samples16(ReadFileBytes(this->Tap()));
        auto widened = [](const fs::path& wave) {
            const std::vector<float> samples = ReadWave8(wave.string());
            std::vector<std::int16_t> out(samples.size());
            std::transform(samples.begin(), samples.end(), out.begin(),
                           [](float s) { return static_cast<std::int16_t>(s); });
            return out;
        };
        if (tapped) {
            EXPECT_EQ(ExactlyIn(tap, widened(folder / "1.wav")), 3u)
                << "1.wav not handed over as it is";
            EXPECT_EQ(ExactlyIn(tap, widened(folder / "2.wav")), 2u)
                << "2.wav not handed over as it is";
        }

        // Heard whole from start to end, where a sound plays alone. A loss both recorders show,
        // in whole cycles, is the machine's: the run is tried again.
        RecordingVerdict verdict = this->Whole(recording, witness, sigh, sighs, {0, 2, 3}, "1.wav");
        const RecordingVerdict sobVerdict =
            this->Whole(recording, witness, sob, sobs, {0, 1}, "2.wav");
        verdict.faults += sobVerdict.faults;
        verdict.lostCycles += sobVerdict.lostCycles;
        EXPECT_EQ(verdict.faults, "")
            << "sounds through " << this->FServer.Name() << " not heard whole";
        lost += verdict.lostCycles;
        if (verdict.faults.empty() && verdict.lostCycles > 0) {
            spoilt = true;
            return;
        }

        // Every sound starts as long after its click as the first one did (a constant latency
        // of the path to the sound server), give or take the scheduling of the programs
        // involved.
        const double latency = this->Seconds(sighs[0]);
        auto expectAfterClick = [&](std::size_t at, std::size_t press, const char* what) {
            EXPECT_NEAR(this->Seconds(at) - latency, Since(clicks[0], clicks[press]), 0.35) << what;
        };
        expectAfterClick(sobs[0], 1, "2.wav after the first 泣く");
        expectAfterClick(sobs[1], 2, "2.wav after the second 泣く");
        expectAfterClick(sighs[1], 3, "1.wav after ダルイ pressed with 泣く");
        expectAfterClick(sighs[2], 4, "1.wav after the first of two quick ダルイ");

        // Pressed together, 泣く's sound starts while ダルイ's still sounds.
        EXPECT_GT(sobs[2], sighs[1]);
        EXPECT_LT(sobs[2], sighs[1] + sigh.size()) << "the two sounds do not overlap";
        // Two quick presses of one button: the second sound follows the first, queued behind
        // it rather than mixed over it. (A machine too busy to refill the output in time may
        // leave a short silence between them.)
        // Either recorder will do, as for the wholeness: a loss only one shows is its own.
        const std::vector<std::size_t> witnessSighs = FindSound(witness, sigh, 0.6);
        const std::vector<std::size_t> witnessSobs = FindSound(witness, sob, 0.6);
        auto gapOk = [&](const std::vector<std::size_t>& at) {
            if (at.size() != 4)
                return false;
            const double gap = this->Seconds(at[3] - at[2]);
            return gap >= this->Seconds(sigh.size()) - 0.005 &&
                   gap <= this->Seconds(sigh.size()) + 0.15;
        };
        EXPECT_TRUE(gapOk(sighs) || gapOk(witnessSighs))
            << "the second of two quick 1.wav starts "
            << this->Seconds(sighs[3] - sighs[2]) - this->Seconds(sigh.size())
            << " s after the first ends";

        // Each sound was heard as its file, including the one that played while the box was
        // up and the one mixed with the other.
        auto heardAsFile = [&](const std::vector<float>& sound, const std::vector<std::size_t>& at,
                               const std::vector<std::size_t>& witnessAt, std::size_t i) {
            double best = NormalisedCorrelation(recording, sound)[at[i]];
            if (witnessAt.size() == at.size())
                best = std::max(best, NormalisedCorrelation(witness, sound)[witnessAt[i]]);
            return best;
        };
        for (std::size_t i : {0u, 3u})
            EXPECT_GT(heardAsFile(sigh, sighs, witnessSighs, i), 0.95)
                << "1.wav at " << this->Seconds(sighs[i]) << " s";
        for (std::size_t i = 0; i < sobs.size(); ++i)
            EXPECT_GT(heardAsFile(sob, sobs, witnessSobs, i), 0.95)
                << "2.wav at " << this->Seconds(sobs[i]) << " s";
    });
    if (spoiled)
        GTEST_SKIP() << "the machine lost " << lost << " cycles of " << this->FServer.Name()
                     << " in all " << kSoundTries << " runs";
}

TYPED_TEST_SUITE(ToySoundTest, DeviceSoundServers, SoundServerNames);

TYPED_TEST(ToySoundTest, EveryPressSoundsItsWaveWhole) {
    this->PressEveryButton();
}

// The main case also through the servers as users run them: PulseAudio's stock sink, a sink at
// 48 kHz, PipeWire's graph at 1024 frames.
template <class Server> class ToySoundTestAsUsersRun : public ToySoundTest<Server> {};
using UsersSoundServers = testing::Types<StockPulseServer, Pulse48kServer, PipeWire1024Server>;
TYPED_TEST_SUITE(ToySoundTestAsUsersRun, UsersSoundServers, SoundServerNames);

TYPED_TEST(ToySoundTestAsUsersRun, EveryPressSoundsItsWaveWhole) {
    this->PressEveryButton();
}

TYPED_TEST(ToySoundTest, WithoutTheFirstSoundBothButtonsStaySilentAndNothingElseChanges) {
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
        const fs::path folder = this->Install(name, run.sounds);
        const fs::path raw = this->FFolder / (name + ".raw");
        ASSERT_TRUE(this->FServer.StartRecording(raw.string(), this->FRate, 1))
            << this->FServer.Error();
        const std::string window =
            this->StartToy(folder, {std::string("WAVEOUT_DRIVER=") + this->FServer.Driver()});
        ASSERT_FALSE(window.empty());

        ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
        SleepMs(600);
        run.afterDarui = Screenshot(window);
        ASSERT_TRUE(Click(window, kNaku.first, kNaku.second));
        this->AnswerBox();
        SleepMs(600);
        run.afterNaku = Screenshot(window);
        ASSERT_TRUE(Click(window, {kDarui, kNaku}));
        SleepMs(1800);
        run.atEnd = Screenshot(window);
        this->FServer.StopRecording();
        EXPECT_TRUE(this->FToy.Running()) << ReadText(folder / "toy.log");
        this->FToy.Kill();
        run.peak = Peak(ToFloat(SoundServer::ReadRecording(raw.string())));
    }
    EXPECT_GT(runs[0].peak, 10000.0f) << "the toy with both sounds was not heard";
    EXPECT_LT(runs[1].peak, 64.0f) << "a sound was heard without 1.wav";
    ASSERT_FALSE(runs[0].atEnd.empty());
    EXPECT_TRUE(runs[0].afterDarui == runs[1].afterDarui);
    EXPECT_TRUE(runs[0].afterNaku == runs[1].afterNaku);
    EXPECT_TRUE(runs[0].atEnd == runs[1].atEnd);
}

TYPED_TEST(ToySoundTest, WithoutAnOutputDeviceNoWindowAppearsAndTheExitCodeIs1) {
    struct NoDevice {
        const char* name;
        std::vector<std::string> env;
    };
    const fs::path noServer = this->FFolder / "no-server";
    fs::create_directories(noServer);
    fs::permissions(noServer, fs::perms::owner_all, fs::perm_options::replace);
    const NoDevice cases[] = {
        {"the none driver", {"WAVEOUT_DRIVER=none"}},
        {"no sound server", {"XDG_RUNTIME_DIR=" + noServer.string()}},
    };
    int run = 0;
    for (const NoDevice& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder =
            this->Install("no-device-" + std::to_string(run++), {"1.wav", "2.wav"});
        std::vector<std::string> overrides = {
            std::string("WAVEOUT_DRIVER=") + this->FServer.Driver(), "QT_QPA_PLATFORM=xcb"};
        overrides.insert(overrides.end(), c.env.begin(), c.env.end());
        ASSERT_TRUE(this->FToy.Start((folder / "lumeko2").string(), overrides,
                                     (folder / "toy.log").string()));
        // The start-up error box comes up, and no main window with or after it.
        std::string box = WaitForWindow(kBox, 20000);
        ASSERT_FALSE(box.empty()) << ReadText(folder / "toy.log");
        EXPECT_TRUE(FindWindows(kMainWindow).empty());
        EXPECT_NE(ReadText(folder / "toy.log").find("No wave output devices available"),
                  std::string::npos)
            << ReadText(folder / "toy.log");
        ASSERT_TRUE(PressKey(box, "Return"));
        int code = 0;
        ASSERT_TRUE(this->FToy.Wait(10000, code));
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(FindWindows(kMainWindow).empty());
    }
}

} // namespace
