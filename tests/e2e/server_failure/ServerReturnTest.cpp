// The toy playing through a sound server that dies and comes back while the toy runs on: the
// lost device shows at most one box, the toy idles instead of spinning meanwhile, and once the
// server is back (on the same socket, as a desktop's session restarts it) the next press is
// heard whole, with no restart of the toy. Through each server, tuned and as users run them.
#include "tests/support/PlayCheck.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/SoundServers.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

template <class Server> class ServerReturnTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("robust-return"));
        FToyFolder = FFolder / "toy";
        InstallToy(FToyFolder, {"1.wav", "2.wav"});
        ASSERT_TRUE(StartToyServer(FServer)) << FServer.Error();
        // The sound as the sink plays it, at its rate: there a lost cycle is a whole number of
        // samples.
        FRate = FServer.SinkRate();
        FSigh = Resample(ReadWave8((FToyFolder / "1.wav").string()), kToyRate, FRate);
        ASSERT_FALSE(FSigh.empty());
    }
    void TearDown() override {
        FToy.Kill();
        FServer.Stop();
        ToyDesktopTest::TearDown();
    }

    // The recording `name` and its witness, by a second recorder of the sink at once.
    bool Record(const std::string& name) {
        FRaw = FFolder / (name + ".raw");
        FWitness = FFolder / (name + "-witness.raw");
        return FServer.StartRecordings({FRaw.string(), FWitness.string()}, FRate, 1);
    }

    // Where the sound of ダルイ is heard whole in a recording.
    std::vector<std::size_t> SighsIn(const fs::path& raw) const {
        return FindSound(ToFloat(SoundServer::ReadRecording(raw.string())), FSigh, 0.95);
    }
    // In either recording: a cycle only one recorder lost is its own.
    std::size_t SighsHeard() const {
        return std::max(SighsIn(FRaw).size(), SighsIn(FWitness).size());
    }

    // Records until the sound of ダルイ has been heard whole `count` times or `ms` have passed,
    // and answers how often it was: a sink that was idle may take a second or more to start.
    std::size_t SighsHeardWithin(std::size_t count, unsigned ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (SighsHeard() < count && Clock::now() < end)
            SleepMs(500);
        FServer.StopRecording();
        return SighsHeard();
    }

    // Whether a sigh that was not heard whole was spoiled by the machine alone: both recorders
    // show the same loss of whole cycles in it (the run is then tried again).
    bool SpoiledByTheMachine() {
        const std::vector<float> first = ToFloat(SoundServer::ReadRecording(FRaw.string()));
        const std::vector<float> second = ToFloat(SoundServer::ReadRecording(FWitness.string()));
        const std::vector<std::size_t> a = FindSound(first, FSigh, 0.6);
        const std::vector<std::size_t> b = FindSound(second, FSigh, 0.6);
        if (a.empty() || a.size() != b.size())
            return false;
        auto cut = [&](const std::vector<float>& recording, std::size_t at) {
            const std::size_t margin = FRate / 10;
            const std::size_t start = at > margin ? at - margin : 0;
            const std::size_t end = std::min(recording.size(), at + FSigh.size() + margin);
            return std::vector<float>(recording.begin() + static_cast<long>(start),
                                      recording.begin() + static_cast<long>(end));
        };
        const RecordingVerdict v = CheckTwoRecordings(
            cut(first, a.back()), cut(second, b.back()), FSigh, FRate, FServer.CycleFrames(),
            "1.wav", FRate * FServer.MonitorMissesStartMs() / 1000);
        FLost += v.lostCycles;
        return v.faults.empty() && v.lostCycles > 0;
    }

    // How closely the best match of that sound in the recording follows it, for messages.
    double BestMatch() const {
        const std::vector<double> score =
            NormalisedCorrelation(ToFloat(SoundServer::ReadRecording(FRaw.string())), FSigh);
        return score.empty() ? 0.0 : *std::max_element(score.begin(), score.end());
    }

    // The whole run once; `spoiled` when the machine spoiled a sound that had to be whole.
    void Run(bool& spoiled);

    fs::path FToyFolder;
    std::vector<float> FSigh;
    fs::path FRaw, FWitness;
    unsigned FLost = 0;
    unsigned FRate = kToyRate;
    Server FServer;
};

template <class Server> void ServerReturnTest<Server>::Run(bool& spoiled) {
    spoiled = false;
    ASSERT_TRUE(Record("first")) << FServer.Error();
    const std::string window =
        StartToy(FToyFolder, {std::string("WAVEOUT_DRIVER=") + FServer.Driver()});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    if (SighsHeardWithin(1, 6000) != 1u && (spoiled = SpoiledByTheMachine()))
        return;
    ASSERT_EQ(SighsHeard(), 1u) << "not heard before the server died";

    // The server dies while the toy is silent and comes back: the device finds out with the
    // next press, and that press is heard whole.
    FServer.Kill();
    SleepMs(1000);
    ASSERT_TRUE(FServer.Restart()) << FServer.Error();
    ASSERT_TRUE(Record("second")) << FServer.Error();
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    if (SighsHeardWithin(1, 6000) != 1u && (spoiled = SpoiledByTheMachine()))
        return;
    EXPECT_EQ(SighsHeard(), 1u)
        << "the first press after the server came back was not heard whole (best match "
        << BestMatch() << ")\n"
        << ReadText(FToyFolder / "toy.log");
    EXPECT_TRUE(FindWindows(kBox).empty());

    // The server dies in the middle of a sound, and a press comes while it is away: the lost
    // device is reported once at most, and the toy idles.
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    SleepMs(300);
    FServer.Kill();
    unsigned boxes = DismissBoxesFor(1500);
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    boxes += DismissBoxesFor(1500);
    ASSERT_TRUE(FToy.Running()) << ReadText(FToyFolder / "toy.log");
    const double cpu = CpuSeconds(FToy.Pid());
    SleepMs(2000);
    EXPECT_LT(CpuSeconds(FToy.Pid()) - cpu, 0.2) << "the toy spins while its server is away";
    boxes += DismissBoxesFor(300);
    EXPECT_LE(boxes, 1u) << "the lost device was reported again and again";
    EXPECT_LE(FMostBoxesAtOnce, 1u) << "boxes came up over each other";

    // Back on the same socket: the next press sounds again, whole (after what was left of the
    // sounds queued when the server died).
    ASSERT_TRUE(FServer.Restart()) << FServer.Error();
    ASSERT_TRUE(Record("third")) << FServer.Error();
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    if (SighsHeardWithin(1, 8000) < 1u && (spoiled = SpoiledByTheMachine()))
        return;
    EXPECT_GE(SighsHeard(), 1u)
        << "the press after the server came back was not heard whole (best match " << BestMatch()
        << ")\n"
        << ReadText(FToyFolder / "toy.log");
    EXPECT_TRUE(FindWindows(kBox).empty());
    EXPECT_TRUE(FToy.Running());
}

TYPED_TEST_SUITE(ServerReturnTest, AllSoundServers, SoundServerNames);

TYPED_TEST(ServerReturnTest, TheNextPressAfterTheServerCameBackIsHeard) {
    const bool spoiled = RetryWhileTheMachineSpoils(kSoundTries, [&](int attempt, bool& spoilt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        if (attempt > 1) {
            // Again from the start: a new toy on a new server.
            this->FToy.Kill();
            this->FServer.Stop();
            ASSERT_TRUE(StartToyServer(this->FServer)) << this->FServer.Error();
            std::ofstream(this->FToyFolder / "my.dat", std::ios::binary)
                << "\r\n0\r\n0\r\n0\r\n0\r\n";
        }
        this->Run(spoilt);
    });
    if (spoiled)
        GTEST_SKIP() << "the machine lost " << this->FLost << " cycles of " << this->FServer.Name()
                     << " in all " << kSoundTries << " runs";
}

} // namespace
