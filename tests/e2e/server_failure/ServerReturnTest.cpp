// The toy playing through a sound server that dies and comes back while the toy runs on: the
// lost device shows at most one box, the toy idles instead of spinning meanwhile, and once the
// server is back (on the same socket, as a desktop's session restarts it) the next press is
// heard whole, with no restart of the toy. Through PulseAudio and through PipeWire.
#include "tests/support/PipeWireServer.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 11025;

// Each server as the toy's sound tests run it: at the toy's rate where the server lets the
// sink choose, mono where the recording is.
[[maybe_unused]] bool StartServer(PulseServer& server) {
    PulseServer::Options options;
    options.sinkRate = kRate;
    return server.Start(options);
}
[[maybe_unused]] bool StartServer(PipeWireServer& server) {
    PipeWireServer::Options options;
    options.sinkChannels = 1;
    return server.Start(options);
}

template <class Server> class ServerReturnTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("robust-return"));
        FToyFolder = FFolder / "toy";
        InstallToy(FToyFolder, {"1.wav", "2.wav"});
        FSigh = ReadWave8((FToyFolder / "1.wav").string());
        ASSERT_FALSE(FSigh.empty());
        ASSERT_TRUE(StartServer(FServer)) << FServer.Error();
    }
    void TearDown() override {
        FToy.Kill();
        FServer.Stop();
        ToyDesktopTest::TearDown();
    }

    // Where the sound of ダルイ is heard whole in the recording.
    std::vector<std::size_t> SighsIn(const fs::path& raw) const {
        return FindSound(ToFloat(SoundServer::ReadRecording(raw.string())), FSigh, 0.95);
    }

    // Records until the sound of ダルイ has been heard whole `count` times or `ms` have passed,
    // and answers how often it was: a sink that was idle may take a second or more to start.
    std::size_t SighsHeardWithin(const fs::path& raw, std::size_t count, unsigned ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (SighsIn(raw).size() < count && Clock::now() < end)
            SleepMs(500);
        FServer.StopRecording();
        return SighsIn(raw).size();
    }

    // How closely the best match of that sound in the recording follows it, for messages.
    double BestMatch(const fs::path& raw) const {
        const std::vector<double> score =
            NormalisedCorrelation(ToFloat(SoundServer::ReadRecording(raw.string())), FSigh);
        return score.empty() ? 0.0 : *std::max_element(score.begin(), score.end());
    }

    // Watches for boxes for `ms`, dismissing each one; answers how many came up.
    static unsigned DismissBoxesFor(unsigned ms) {
        unsigned boxes = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            std::vector<std::string> up = FindWindows(kBox);
            if (!up.empty()) {
                boxes += static_cast<unsigned>(up.size());
                PressKey(up.back(), "Return");
                WaitForNoWindow(kBox, 1000);
                continue;
            }
            SleepMs(100);
        }
        return boxes;
    }

    fs::path FToyFolder;
    std::vector<float> FSigh;
    Server FServer;
};

#ifdef SERVER_RETURN_THROUGH_PIPEWIRE
using Servers = testing::Types<PipeWireServer>;
#else
using Servers = testing::Types<PulseServer>;
#endif
TYPED_TEST_SUITE(ServerReturnTest, Servers);

TYPED_TEST(ServerReturnTest, TheNextPressAfterTheServerCameBackIsHeard) {
    auto& server = this->FServer;
    const fs::path first = this->FFolder / "first.raw";
    ASSERT_TRUE(server.StartRecording(first.string(), kRate, 1)) << server.Error();
    const std::string window = this->StartToy(this->FToyFolder);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    ASSERT_EQ(this->SighsHeardWithin(first, 1, 6000), 1u) << "not heard before the server died";

    // The server dies while the toy is silent and comes back: the device finds out with the
    // next press, and that press is heard whole.
    server.Kill();
    SleepMs(1000);
    ASSERT_TRUE(server.Restart()) << server.Error();
    const fs::path second = this->FFolder / "second.raw";
    ASSERT_TRUE(server.StartRecording(second.string(), kRate, 1)) << server.Error();
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    EXPECT_EQ(this->SighsHeardWithin(second, 1, 6000), 1u)
        << "the first press after the server came back was not heard whole (best match "
        << this->BestMatch(second) << ")\n"
        << ReadText(this->FToyFolder / "toy.log");
    EXPECT_TRUE(FindWindows(kBox).empty());

    // The server dies in the middle of a sound, and a press comes while it is away: the lost
    // device is reported once at most, and the toy idles.
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    SleepMs(300);
    server.Kill();
    unsigned boxes = this->DismissBoxesFor(1500);
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    boxes += this->DismissBoxesFor(1500);
    ASSERT_TRUE(this->FToy.Running()) << ReadText(this->FToyFolder / "toy.log");
    const double cpu = CpuSeconds(this->FToy.Pid());
    SleepMs(2000);
    EXPECT_LT(CpuSeconds(this->FToy.Pid()) - cpu, 0.2) << "the toy spins while its server is away";
    boxes += this->DismissBoxesFor(300);
    EXPECT_LE(boxes, 1u) << "the lost device was reported again and again";

    // Back on the same socket: the next press sounds again, whole (after what was left of the
    // sounds queued when the server died).
    ASSERT_TRUE(server.Restart()) << server.Error();
    const fs::path third = this->FFolder / "third.raw";
    ASSERT_TRUE(server.StartRecording(third.string(), kRate, 1)) << server.Error();
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    EXPECT_GE(this->SighsHeardWithin(third, 1, 8000), 1u)
        << "the press after the server came back was not heard whole (best match "
        << this->BestMatch(third) << ")\n"
        << ReadText(this->FToyFolder / "toy.log");
    EXPECT_TRUE(FindWindows(kBox).empty());
    EXPECT_TRUE(this->FToy.Running());
}

} // namespace
