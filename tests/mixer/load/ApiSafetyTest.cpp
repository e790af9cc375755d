// What a caller can get wrong through the library's interface is refused with the mixer's
// error, never undefined behaviour: waves the session does not hold, a null memory image, a
// module handle that is no module, and calls from a thread other than the session's.
#include "mixer/MixRecords.h"
#include <wavemix/WaveMix.h>
#include <wavemix/platform/base/IntResource.h>
#include <wavemix/platform/mmio/MmioInfo.h>

#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/WaveImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns the outcome of a call into text, so refusals and successes are checked with the same
// comparison. Only EWaveMixError is caught: another exception would leave the function, and on a
// thread a test started it would end the process.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EWaveMixError& e) {
        return e.Message();
    }
    return "no error";
}

// A file that cannot be opened yields an empty vector rather than an error, so a caller has to
// check for that before using the bytes.
std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ApiSafety : public testing::Test {
protected:
    // The manual device is installed before the session is made, and TearDown removes it only
    // after the session is closed.
    void SetUp() override {
        ManualDevice::Install();
        FSession = WaveMixInit();
        WaveMixActivate(FSession, 1);
        WaveMixOpenChannel(FSession, 0, CHANNELS_ONE);
    }
    void TearDown() override {
        // Goes by CurrentSession, not FSession: a test may have closed the session itself, and
        // FSession then still holds the old handle.
        if (CurrentSession != nullptr)
            WaveMixCloseSession(CurrentSession);
        ManualDevice::Uninstall();
    }

    // Each call opens the fixture file anew. The caller frees the wave or leaves it to the closing
    // of the session.
    MixWave* Load() {
        return WaveMixOpenWave(FSession, WaveFixture("pcm_1ch_8bit_11025.wav").c_str(), nullptr,
                               OPENWAVE_FILE);
    }
    void Play(MixWave* wave) {
        // Fields not set below stay zero.
        MixPlayParams play{};
        play.Size = sizeof play;
        play.Session = FSession;
        play.Wave = wave;
        WaveMixPlay(&play);
    }

    hMixSession FSession = nullptr;
};

TEST_F(ApiSafety, WavesTheSessionDoesNotHoldAreRefused) {
    MixWave* freed = Load();
    MixWave* kept = Load();
    // The pointer is kept on purpose. No wave may be loaded between here and the checks on it,
    // since a new one could get the same address and be accepted.
    WaveMixFreeWave(FSession, freed);
    // Valid memory that the session never loaded, as opposed to the freed wave.
    MixWave stranger{};

    const std::string notLoaded = "The wave is not loaded in this session";
    EXPECT_EQ(ErrorOf([&] { WaveMixFreeWave(FSession, freed); }), notLoaded) << "second free";
    EXPECT_EQ(ErrorOf([&] { Play(freed); }), notLoaded) << "play of a freed wave";
    EXPECT_EQ(ErrorOf([&] { WaveMixFreeWave(FSession, &stranger); }), notLoaded);
    EXPECT_EQ(ErrorOf([&] { Play(&stranger); }), notLoaded);
    // The session goes on with the wave it holds.
    EXPECT_EQ(ErrorOf([&] { Play(kept); }), "no error");
    WaveMixFreeWave(FSession, kept);
}

TEST_F(ApiSafety, WavesLeftLoadedGoWithTheSession) {
    // The fixture's session is closed first, so both block counts are taken with no session open.
    WaveMixCloseSession(FSession);
    const std::size_t blocks = GlobalLiveBlocks();
    FSession = WaveMixInit();
    WaveMixActivate(FSession, 1);
    WaveMixOpenChannel(FSession, 0, CHANNELS_ONE);
    // One wave stays idle and the next has a play requested, so closing has to free both kinds.
    Load();
    Play(Load());
    WaveMixCloseSession(FSession);
    EXPECT_EQ(GlobalLiveBlocks(), blocks) << "waves left loaded were not freed at close";
}

TEST_F(ApiSafety, AMemoryImageThroughTheInstalledRecordAndANullOne) {
    const std::vector<char> image = FileBytes(WaveFixture("pcm_1ch_8bit_11025.wav"));
    ASSERT_FALSE(image.empty());
    // The record travels through the file name parameter, cast to a character pointer;
    // OPENWAVE_MEMORY says how to read it. It points into `image`, which must outlive the call.
    wavemix::MMIOINFO info{};
    info.fccIOProc = wavemix::FOURCC_MEM;
    info.pchBuffer = image.data();
    info.cchBuffer = static_cast<wavemix::LONG>(image.size());
    MixWave* wave =
        WaveMixOpenWave(FSession, reinterpret_cast<const char*>(&info), nullptr, OPENWAVE_MEMORY);
    EXPECT_GT(wave->Header.dwBufferLength, 0u);
    WaveMixFreeWave(FSession, wave);

    EXPECT_EQ(ErrorOf([&] { WaveMixOpenWave(FSession, nullptr, nullptr, OPENWAVE_MEMORY); }),
              "The given pointer was not valid");
}

TEST_F(ApiSafety, AModuleHandleThatIsNoModuleFindsNothing) {
    int notAModule = 0;
    // The address of a live local, so it is neither null nor a loaded module.
    auto* bogus = reinterpret_cast<wavemix::HINSTANCE>(&notAModule);
    EXPECT_EQ(ErrorOf([&] { WaveMixOpenWave(FSession, "CHIME", bogus, OPENWAVE_RESOURCE); }),
              "Failed to open \"WAVE\" resource CHIME");
    EXPECT_EQ(ErrorOf([&] {
                  // Here the name is the number 7 packed into a pointer, which must not be read as
                  // a string; the message shows it as a number.
                  WaveMixOpenWave(FSession, wavemix::MAKEINTRESOURCEA(7), bogus, OPENWAVE_RESOURCE);
              }),
              "Failed to open \"WAVE\" resource 7");
}

TEST_F(ApiSafety, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
    MixWave* wave = Load();
    // The calls run in this order on one session, so each relies on those before it having been
    // refused.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"WaveMixActivate", [&] { WaveMixActivate(FSession, 0); }},
        {"WaveMixOpenChannel", [&] { WaveMixOpenChannel(FSession, 1, CHANNELS_ONE); }},
        {"WaveMixFlushChannel", [&] { WaveMixFlushChannel(FSession, 0, 0); }},
        {"WaveMixCloseChannel", [&] { WaveMixCloseChannel(FSession, 0, 0); }},
        {"WaveMixPlay", [&] { Play(wave); }},
        {"WaveMixOpenWave", [&] { Load(); }},
        {"WaveMixFreeWave", [&] { WaveMixFreeWave(FSession, wave); }},
        {"WaveMixCloseSession", [&] { WaveMixCloseSession(FSession); }},
    };
    for (const auto& [name, call] : calls) {
        std::string error;
        // Joined at once, so the calls never overlap and `error` is read only after the thread has
        // written it.
        std::thread([&] { error = ErrorOf(call); }).join();
        EXPECT_EQ(error, "The session belongs to another thread") << name;
    }
    // These values would show a call that took effect despite its error: an accepted load, for
    // example, would make two loaded waves, and an accepted free none.
    EXPECT_EQ(CurrentSession, FSession);
    EXPECT_EQ(CurrentSession->DeviceAllocated, 1);
    EXPECT_EQ(CurrentSession->OpenChannelCount, 1);
    EXPECT_EQ(LoadedWaves.size(), 1u);
    // A session of its own on another thread waits for this one to close.
    std::string error;
    // WaveMixInit is given no session, so the refusal names the existing session rather than the
    // thread.
    std::thread([&] { error = ErrorOf([] { WaveMixInit(); }); }).join();
    EXPECT_EQ(error, "Session already initialized");
    Play(wave); // on its own thread the session takes everything
    WaveMixFreeWave(FSession, wave);
}

} // namespace
