// The toy playing through a real sound server that dies: it stays responsive (its buttons, its
// message boxes and its close work), does not spin, does not crash, and shows at most one error
// box for the lost device; started again with a server running again, it sounds again.
#include "tests/support/SoundMatch.h"
#include "tests/support/ToyDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 11025;

class ServerFailureTest : public ToyDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDesktop("robust-server"));
        FToyFolder = FFolder / "toy";
        InstallToy(FToyFolder, {"1.wav", "2.wav"});
        FSigh = ReadWave8((FToyFolder / "1.wav").string());
        ASSERT_FALSE(FSigh.empty());
    }

    PulseServer::Options ServerOptions() const {
        PulseServer::Options options;
        options.sinkRate = kRate;
        return options;
    }

    // Times the sound of ダルイ is heard in the recording.
    std::size_t SighsIn(const fs::path& raw) const {
        return FindSound(ToFloat(PulseServer::ReadRecording(raw.string())), FSigh, 0.6).size();
    }

    fs::path FToyFolder;
    std::vector<float> FSigh;
};

TEST_F(ServerFailureTest, TheToySurvivesItsSoundServerAndSoundsAgainOnItsNextStart) {
    ASSERT_TRUE(FPulse.Start(ServerOptions())) << FPulse.Error();
    const fs::path firstRaw = FFolder / "first.raw";
    ASSERT_TRUE(FPulse.StartRecording(firstRaw.string(), kRate, 1)) << FPulse.Error();
    std::string window = StartToy(FToyFolder);
    ASSERT_FALSE(window.empty());

    // Three presses queue three sighs, about three seconds of sound; the server dies in them.
    ASSERT_TRUE(Click(window, {kDarui, kDarui, kDarui}, 250));
    SleepMs(1200);
    FPulse.StopRecording();
    EXPECT_GE(SighsIn(firstRaw), 1u) << "the toy did not sound before the server died";
    FPulse.Kill();

    // The lost device may be reported, once; the toy then idles.
    unsigned errorBoxes = DismissBoxesFor(3000);
    ASSERT_TRUE(FToy.Running()) << "the toy ended with its server:\n"
                                << ReadText(FToyFolder / "toy.log");
    const double cpuBefore = CpuSeconds(FToy.Pid());
    SleepMs(3000);
    errorBoxes += static_cast<unsigned>(FindWindows(kBox).size());
    EXPECT_LT(CpuSeconds(FToy.Pid()) - cpuBefore, 0.3) << "the toy spins without its server";
    errorBoxes += DismissBoxesFor(500);

    // Its buttons still work: presses 4 to 10 flash and would sound; press 11 brings its line.
    for (int press = 4; press <= 10; ++press) {
        ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
        SleepMs(350);
        errorBoxes += DismissBoxesFor(100);
    }
    RecordProperty("error_boxes", static_cast<int>(errorBoxes));
    EXPECT_LE(errorBoxes, 1u) << "error boxes came up again and again";
    EXPECT_LE(FMostBoxesAtOnce, 1u) << "error boxes came up over each other";
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    std::string line = WaitForWindow(kBox, 5000);
    ASSERT_FALSE(line.empty()) << "the eleventh press brought no message: the toy is stuck";
    SleepMs(300);
    PressKey(line, "Return");
    ASSERT_TRUE(WaitForNoWindow(kBox, 5000));
    SleepMs(300);
    EXPECT_TRUE(FindWindows(kBox).empty());

    // Its close works: the closing line, then the end, with the start counted in its record.
    const std::string closer = std::string(LUMEKO_SOURCE_DIR) + "/tests/support/x11_close.py";
    ASSERT_EQ(RunCommand({"/usr/bin/python3", closer, window}), 0);
    std::string closing = WaitForWindow(kBox, 10000);
    ASSERT_FALSE(closing.empty()) << "no closing line";
    SleepMs(300);
    PressKey(closing, "Return");
    int exitCode = -2;
    ASSERT_TRUE(FToy.Wait(10000, exitCode)) << "the toy did not end after its close";
    EXPECT_EQ(exitCode, 0) << ReadText(FToyFolder / "toy.log");
    EXPECT_EQ(ReadText(FToyFolder / "my.dat"), "\r\n1\r\n0\r\n0\r\n0\r\n");
    FPulse.Stop();

    // A server again, and the next start of the toy sounds again (its first start once more,
    // so that no greeting comes before the window).
    std::ofstream(FToyFolder / "my.dat", std::ios::binary) << "\r\n0\r\n0\r\n0\r\n0\r\n";
    ASSERT_TRUE(FPulse.Start(ServerOptions())) << FPulse.Error();
    const fs::path secondRaw = FFolder / "second.raw";
    ASSERT_TRUE(FPulse.StartRecording(secondRaw.string(), kRate, 1)) << FPulse.Error();
    window = StartToy(FToyFolder);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Click(window, kDarui.first, kDarui.second));
    SleepMs(1800);
    FPulse.StopRecording();
    EXPECT_EQ(SighsIn(secondRaw), 1u) << "the toy is silent after the server came back";
    EXPECT_TRUE(FindWindows(kBox).empty());
}

} // namespace
