// A mixer session playing through ALSA to a real sound server that dies: the pump's failures
// come as errors and then stop, the process idles instead of spinning, the device is released
// at once, and with a server running again the next claim of the device sounds again.
#include "tests/support/MixerCalls.h"
#include "tests/support/MixerState.h"
#include "tests/support/Process.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundMatch.h"
#include "tests/support/WaveImage.h"

#include "mixer/MixRecords.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr unsigned kRate = 11025;

// Half a second of a 500 Hz tone that swings wide, 8-bit at the output's rate.
std::vector<BYTE> Tone() {
    std::vector<BYTE> samples(kRate / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<BYTE>(128 + std::lround(110 * std::sin(2 * M_PI * 500.0 * i / kRate)));
    return samples;
}

class MixerServerTest : public testing::Test {
protected:
    void SetUp() override {
        FFolder = FTemp.Folder().string();
        setenv("XDG_RUNTIME_DIR", FFolder.c_str(), 1);
        setenv("WINDIR", FFolder.c_str(), 1); // no settings file
        unsetenv("PULSE_SERVER");
        setenv("WAVEOUT_DRIVER", "alsa", 1);
        FOptions.sinkRate = kRate;
    }
    void TearDown() override {
        if (CurrentSession != nullptr) {
            if (FWave != nullptr)
                WaveMixFreeWave(CurrentSession, FWave);
            WaveMixCloseSession(CurrentSession);
        }
        while (DispatchPendingMessages() > 0) {
        }
        FPulse.Stop();
        unsetenv("WINDIR");
    }

    void Play(WORD loops) {
        MixPlayParams params = PlayRequest(FHandle, 0, FWave, 0, loops);
        WaveMixPlay(&params);
    }

    // Runs the thread's loop for ms, as the program's loop would; counts the errors that leave
    // it (each one ends a dispatch, the messages behind it wait for the next).
    unsigned LoopFor(unsigned ms) {
        unsigned errors = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            try {
                PumpMessagesUntil(
                    [] { return false; },
                    static_cast<DWORD>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                            .count()));
            } catch (const EWaveMixError& e) {
                EXPECT_EQ(e.Message(), "Failed to write block to device");
                ++errors;
            }
        }
        return errors;
    }

    std::size_t TonesIn(const std::string& raw) {
        std::vector<float> tone;
        for (BYTE b : Tone())
            tone.push_back(static_cast<float>((b - 128) * 256));
        return FindSound(ToFloat(PulseServer::ReadRecording(raw)), tone, 0.6).size();
    }

    TempFolder FTemp{"mixer-server"};
    std::string FFolder;
    PulseServer::Options FOptions;
    PulseServer FPulse;
    hMixSession FHandle = nullptr;
    MixWave* FWave = nullptr;
};

TEST_F(MixerServerTest, AServerThatDiesCostsTheSoundUntilTheNextClaim) {
    ASSERT_TRUE(FPulse.Start(FOptions)) << FPulse.Error();
    const std::string firstRaw = FFolder + "/first.raw";
    ASSERT_TRUE(FPulse.StartRecording(firstRaw, kRate, 1)) << FPulse.Error();
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
    const std::vector<char> image = MakeWaveImage(1, kRate, 8, Tone());
    FWave = OpenMemoryWave(FHandle, image);
    Play(LOOPS_FOREVER);
    EXPECT_EQ(LoopFor(1500), 0u);
    FPulse.StopRecording();
    EXPECT_GE(TonesIn(firstRaw), 1u) << "nothing was heard before the server died";

    FPulse.Kill();
    const unsigned errors = LoopFor(2000);
    EXPECT_LE(errors, static_cast<unsigned>(CurrentSession->BlockCount))
        << "the pump went on failing after every block had come back";
    EXPECT_EQ(DescribeMixerState(), "");
    const double cpu = ProcessCpuSeconds();
    EXPECT_EQ(LoopFor(1500), 0u) << "errors keep coming from a dead device";
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.15) << "the process spins on a dead device";

    const auto releasing = Clock::now();
    WaveMixActivate(FHandle, 0);
    EXPECT_LT(Clock::now() - releasing, std::chrono::seconds(2));
    FPulse.Stop();

    // A server again: the next claim sounds (the looping play is still queued), and so does a
    // new play.
    ASSERT_TRUE(FPulse.Start(FOptions)) << FPulse.Error();
    const std::string secondRaw = FFolder + "/second.raw";
    ASSERT_TRUE(FPulse.StartRecording(secondRaw, kRate, 1)) << FPulse.Error();
    WaveMixActivate(FHandle, 1);
    WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS);
    Play(0);
    EXPECT_EQ(LoopFor(1500), 0u);
    FPulse.StopRecording();
    EXPECT_EQ(TonesIn(secondRaw), 1u) << "the claim after the server came back is silent";
}

} // namespace
