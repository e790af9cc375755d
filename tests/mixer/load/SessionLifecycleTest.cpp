// Waves in a session made by the mixer itself: loaded into its default output format, and
// refused once the session is closed.
#include "mixer/MixMemory.h"
#include "mixer/MixRecords.h"

#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/WaveImage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The call is a plain function pointer, so a test can pass WaveMixFreeWave itself or a lambda
// without captures that drops the wave argument. Only EWaveMixError becomes text; any other
// exception escapes and fails the test.
std::string ErrorOf(void (*call)(hMixSession, MixWave*), hMixSession handle, MixWave* wave) {
    try {
        call(handle, wave);
    } catch (const EWaveMixError& e) {
        return e.Message();
    }
    return "no error";
}

class SessionWaves : public testing::Test {
protected:
    void SetUp() override { ManualDevice::Install(); }
    void TearDown() override {
        // A test that stopped early may leave its session open. It is closed here while the manual
        // device is still installed.
        if (CurrentSession != nullptr)
            WaveMixCloseSession(CurrentSession);
        ManualDevice::Uninstall();
    }
};

TEST_F(SessionWaves, LoadIntoTheDefaultFormatAndAreFreedWhileTheSessionLives) {
    // Counted before WaveMixInit, so the check at the end covers the session's own global blocks
    // as well as the wave's.
    const std::size_t blocks = GlobalLiveBlocks();
    hMixSession session = WaveMixInit();
    MixWave* wave = WaveMixOpenWave(session, WaveFixture("pcm_2ch_16bit_44100.wav").c_str(),
                                    nullptr, OPENWAVE_FILE);
    EXPECT_EQ(wave->Header.dwBufferLength, 11025u) << "mono at 11025 samples per second";
    WaveMixFreeWave(session, wave);
    WaveMixCloseSession(session);
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

TEST_F(SessionWaves, AClosedSessionsHandleIsRefusedAndItsWavesWentWithIt) {
    const std::size_t blocks = GlobalLiveBlocks();
    hMixSession session = WaveMixInit();
    MixWave* wave = WaveMixOpenWave(session, WaveFixture("pcm_1ch_8bit_11025.wav").c_str(), nullptr,
                                    OPENWAVE_FILE);
    // The wave is left unfreed on purpose: closing has to release it, as the block count at the
    // end checks. From here on its pointer is only passed along, never read by the test.
    WaveMixCloseSession(session);
    EXPECT_EQ(ErrorOf(WaveMixFreeWave, session, wave), "Invalid Session handle");
    EXPECT_EQ(ErrorOf(
                  [](hMixSession handle, MixWave*) {
                      WaveMixOpenWave(handle, WaveFixture("pcm_1ch_8bit_11025.wav").c_str(),
                                      nullptr, OPENWAVE_FILE);
                  },
                  session, nullptr),
              "Invalid Session handle");
    // Nothing the closed session loaded stays taken.
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

} // namespace
