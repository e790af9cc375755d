// The C interface on the manually clocked device: every failure a status and a UTF-8 message,
// never an exception; the finish notice through the session's callback while the program
// dispatches; the device's failure inside the loop a status of wavemix_dispatch.
#include <wavemix/wavemix.h>

#include "mixer/MixRecords.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/WaveImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

struct Finished {
    std::vector<std::pair<int32_t, wavemix_wave*>> plays;
    wavemix_session* session = nullptr;
};

void OnFinish(wavemix_session* session, int32_t channel, wavemix_wave* wave, void* user) {
    auto* finished = static_cast<Finished*>(user);
    finished->session = session;
    finished->plays.emplace_back(channel, wave);
}

class CApi : public testing::Test {
protected:
    void SetUp() override { ManualDevice::Install(); }
    void TearDown() override {
        if (FSession != nullptr)
            wavemix_close_session(FSession);
        if (CurrentSession != nullptr)
            WaveMixCloseSession(CurrentSession);
        ManualDevice::Uninstall();
    }

    void Start() {
        ASSERT_EQ(wavemix_init(&FSession), WAVEMIX_OK) << wavemix_error();
        ASSERT_EQ(wavemix_activate(FSession, 1), WAVEMIX_OK) << wavemix_error();
        ASSERT_EQ(wavemix_open_channel(FSession, 2, WAVEMIX_CHANNELS_FIRST), WAVEMIX_OK);
    }
    wavemix_wave* Load(const char* fixture = "pcm_1ch_8bit_11025.wav") {
        wavemix_wave* wave = nullptr;
        EXPECT_EQ(
            wavemix_open_wave(FSession, WaveFixture(fixture).c_str(), WAVEMIX_OPENWAVE_FILE, &wave),
            WAVEMIX_OK)
            << wavemix_error();
        return wave;
    }
    int Play(int32_t channel, wavemix_wave* wave, uint16_t loops = 0, int notify = 1) {
        wavemix_play_params play{};
        play.session = FSession;
        play.channel = channel;
        play.wave = wave;
        play.loops = loops;
        play.notify = notify;
        return wavemix_play(&play);
    }
    void DispatchAll() {
        while (ManualDevice::Play(512) > 0)
            ASSERT_EQ(wavemix_dispatch(0), WAVEMIX_OK) << wavemix_error();
        ASSERT_EQ(wavemix_dispatch(0), WAVEMIX_OK) << wavemix_error();
    }

    wavemix_session* FSession = nullptr;
};

TEST_F(CApi, TwoPlaysAtOnceEachToldOnceWhenItHasEnded) {
    Start();
    Finished finished;
    ASSERT_EQ(wavemix_set_finish_callback(FSession, OnFinish, &finished), WAVEMIX_OK);
    wavemix_wave* once = Load();
    wavemix_wave* looped = Load();
    uint32_t bytes = 0;
    ASSERT_EQ(wavemix_wave_length(once, &bytes), WAVEMIX_OK);
    EXPECT_EQ(bytes, 1000u) << "the fixture's 1000 samples, as they are";
    ASSERT_EQ(Play(0, looped, 1), WAVEMIX_OK) << wavemix_error();
    ASSERT_EQ(Play(1, once), WAVEMIX_OK) << wavemix_error();
    ASSERT_EQ(Play(1, once, 0, 0), WAVEMIX_OK) << "no notice asked for";
    DispatchAll();
    EXPECT_THAT(finished.plays, UnorderedElementsAre(Pair(1, once), Pair(0, looped)));
    EXPECT_EQ(finished.session, FSession);
    EXPECT_EQ(ManualDevice::Played().size() % 512, 0u);
    EXPECT_GE(ManualDevice::Played().size(), 2u * bytes);
    EXPECT_EQ(wavemix_free_wave(FSession, once), WAVEMIX_OK);
    EXPECT_EQ(wavemix_free_wave(FSession, looped), WAVEMIX_OK);
    EXPECT_EQ(wavemix_close_session(FSession), WAVEMIX_OK);
    FSession = nullptr;
}

// Inside the callback the program may play again, free the wave that ended, even close.
struct Chain {
    wavemix_wave* next = nullptr;
    int told = 0;
    int status = WAVEMIX_OK;
};

void PlayNextAndFree(wavemix_session* session, int32_t channel, wavemix_wave* wave, void* user) {
    auto* chain = static_cast<Chain*>(user);
    ++chain->told;
    if (wavemix_free_wave(session, wave) != WAVEMIX_OK)
        chain->status = WAVEMIX_E_INTERNAL;
    if (chain->next != nullptr) {
        wavemix_play_params play{};
        play.session = session;
        play.channel = channel;
        play.wave = std::exchange(chain->next, nullptr);
        play.notify = 1;
        if (wavemix_play(&play) != WAVEMIX_OK || wavemix_dispatch(0) != WAVEMIX_OK)
            chain->status = WAVEMIX_E_INTERNAL;
    } else if (wavemix_close_session(session) != WAVEMIX_OK) {
        chain->status = WAVEMIX_E_INTERNAL;
    }
}

TEST_F(CApi, TheCallbackMayPlayFreeAndClose) {
    Start();
    Chain chain;
    wavemix_wave* first = Load();
    chain.next = Load();
    ASSERT_EQ(wavemix_set_finish_callback(FSession, PlayNextAndFree, &chain), WAVEMIX_OK);
    ASSERT_EQ(Play(0, first), WAVEMIX_OK);
    for (int i = 0; i < 100 && chain.told < 2; ++i) {
        ManualDevice::Play(512);
        ASSERT_EQ(wavemix_dispatch(0), WAVEMIX_OK) << wavemix_error();
    }
    EXPECT_EQ(chain.told, 2);
    EXPECT_EQ(chain.status, WAVEMIX_OK) << wavemix_error();
    EXPECT_EQ(CurrentSession, nullptr) << "closed inside the callback";
    EXPECT_TRUE(LoadedWaves.empty());
    FSession = nullptr;
}

TEST_F(CApi, FailuresAreStatusesWithTheMixersMessage) {
    Start();
    wavemix_wave* wave = Load();
    wavemix_wave* none = nullptr;
    const std::string missing = "/nonexistent/missing.wav";
    wavemix_session* second = nullptr;
    struct Case {
        const char* what;
        std::function<int()> call;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a missing file", [&] { return wavemix_open_wave(FSession, missing.c_str(), 0, &none); },
         WAVEMIX_E_MIXER, "Failed to open wave file " + missing},
        {"a second session", [&] { return wavemix_init(&second); }, WAVEMIX_E_MIXER,
         "Session already initialized"},
        {"a closed channel", [&] { return Play(5, wave); }, WAVEMIX_E_MIXER,
         "The specified channel was not open"},
        {"a bad channel number",
         [&] { return wavemix_open_channel(FSession, 9, WAVEMIX_CHANNELS_ONE); }, WAVEMIX_E_MIXER,
         "Invalid channel number"},
        {"no play request", [] { return wavemix_play(nullptr); }, WAVEMIX_E_ARGUMENT,
         "The given pointer was not valid"},
        {"no session", [] { return wavemix_activate(nullptr, 1); }, WAVEMIX_E_MIXER,
         "Invalid Session handle"},
        {"a memory image of no WAVE",
         [&] { return wavemix_open_wave_memory(FSession, "RIFF", 4, &none); }, WAVEMIX_E_MIXER,
         "This is not a WAVE file"},
        {"a memory image flag on a name",
         [&] { return wavemix_open_wave(FSession, "x", 4, &none); }, WAVEMIX_E_ARGUMENT,
         "Invalid Flags"},
        {"nowhere to put the session", [] { return wavemix_init(nullptr); }, WAVEMIX_E_ARGUMENT,
         "The given pointer was not valid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.what;
        EXPECT_EQ(wavemix_error(), c.message) << c.what;
    }
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(wavemix_free_wave(FSession, wave), WAVEMIX_OK);
    EXPECT_EQ(wavemix_free_wave(FSession, wave), WAVEMIX_E_MIXER) << "a second free";
    EXPECT_STREQ(wavemix_error(), "The wave is not loaded in this session");
    EXPECT_EQ(Play(0, wave), WAVEMIX_E_MIXER) << "a play of a freed wave";
    EXPECT_STREQ(wavemix_error(), "The wave is not loaded in this session");
}

TEST_F(CApi, AStaleSessionAndAnotherThreadAreRefused) {
    Start();
    wavemix_session* stale = FSession;
    int status = WAVEMIX_OK;
    std::string message;
    for (const auto& call : std::vector<std::function<int()>>{
             [&] { return wavemix_open_channel(stale, 3, WAVEMIX_CHANNELS_ONE); },
             [&] { return wavemix_set_finish_callback(stale, OnFinish, nullptr); }}) {
        std::thread([&] {
            status = call();
            message = wavemix_error();
        }).join();
        EXPECT_EQ(status, WAVEMIX_E_MIXER);
        EXPECT_EQ(message, "The session belongs to another thread");
    }
    EXPECT_EQ(wavemix_error(), std::string()) << "the message belongs to the failing thread";

    ASSERT_EQ(wavemix_close_session(FSession), WAVEMIX_OK);
    FSession = nullptr;
    for (int result : {wavemix_activate(stale, 1), wavemix_close_session(stale),
                       wavemix_open_channel(stale, 0, WAVEMIX_CHANNELS_ONE),
                       wavemix_set_finish_callback(stale, OnFinish, nullptr)}) {
        EXPECT_EQ(result, WAVEMIX_E_MIXER);
        EXPECT_STREQ(wavemix_error(), "Invalid Session handle");
    }
}

TEST_F(CApi, NoDeviceIsAStatus) {
    ManualDevice::Options options;
    options.deviceCount = 0;
    ManualDevice::Install(options);
    EXPECT_EQ(wavemix_init(&FSession), WAVEMIX_E_MIXER);
    EXPECT_STREQ(wavemix_error(), "No wave output devices available");
    EXPECT_EQ(FSession, nullptr);
    uint32_t count = 1;
    EXPECT_EQ(wavemix_device_count(&count), WAVEMIX_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(CApi, MessagesAndNamesAreUtf8) {
    ManualDevice::Options options;
    options.productName = "Ger\xE4t \xE2\x82\xAC"; // a 1252 byte, then UTF-8 already
    ManualDevice::Install(options);
    char name[32];
    ASSERT_EQ(wavemix_device_name(0, name, sizeof name), WAVEMIX_OK);
    EXPECT_STREQ(name, "Ger\xC3\xA4t \xE2\x82\xAC");
    ASSERT_EQ(wavemix_device_name(0, name, 6), WAVEMIX_OK);
    EXPECT_STREQ(name, "Ger\xC3\xA4") << "cut at a character's start";
    EXPECT_EQ(wavemix_device_name(7, name, sizeof name), WAVEMIX_E_ARGUMENT);
    options.productName = "Out\x81"; // a byte the code page leaves undefined
    ManualDevice::Install(options);
    ASSERT_EQ(wavemix_device_name(0, name, sizeof name), WAVEMIX_OK);
    EXPECT_STREQ(name, "Out\xEF\xBF\xBD");
    ManualDevice::Install();

    Start();
    ManualDevice::Refuse(ManualDevice::Call::Query, 32);
    wavemix_wave* none = nullptr;
    EXPECT_EQ(wavemix_open_wave(FSession, "x.wav", 0, &none), WAVEMIX_E_MIXER);
    EXPECT_STREQ(wavemix_error(), "The waveform device can\xC2\xB4t play this format");
}

TEST_F(CApi, TheDevicesFailureInsideTheLoopIsAStatus) {
    Start();
    wavemix_wave* wave = Load();
    ASSERT_EQ(Play(0, wave, WAVEMIX_LOOPS_FOREVER), WAVEMIX_OK);
    ManualDevice::Refuse(ManualDevice::Call::Write, 6, 0, 0);
    ManualDevice::PlayAll();
    EXPECT_EQ(wavemix_dispatch(0), WAVEMIX_E_MIXER);
    EXPECT_STREQ(wavemix_error(), "Failed to write block to device");
    ManualDevice::StopRefusing();
    EXPECT_EQ(wavemix_free_wave(FSession, wave), WAVEMIX_OK);
}

TEST_F(CApi, DispatchWaitsForWhatComesAndTheWakeHookIsCalled) {
    int wakes = 0;
    ASSERT_EQ(wavemix_set_wake_hook([](void* user) { ++*static_cast<int*>(user); }, &wakes),
              WAVEMIX_OK);
    Start();
    wavemix_wave* wave = Load();
    Finished finished;
    wavemix_set_finish_callback(FSession, OnFinish, &finished);
    ASSERT_EQ(Play(0, wave), WAVEMIX_OK);
    std::thread player([] {
        while (ManualDevice::Play(512) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 200 && finished.plays.empty(); ++i)
        ASSERT_EQ(wavemix_dispatch(100), WAVEMIX_OK) << wavemix_error();
    player.join();
    DispatchAll();
    EXPECT_THAT(finished.plays, ElementsAre(Pair(0, wave)));
    EXPECT_GT(wakes, 0);
    ASSERT_EQ(wavemix_set_wake_hook(nullptr, nullptr), WAVEMIX_OK);
    EXPECT_EQ(wavemix_free_wave(FSession, wave), WAVEMIX_OK);
}

TEST(CApiVersion, TheLibrarysVersionIsTheHeaders) {
    EXPECT_EQ(wavemix_version(), WAVEMIX_VERSION);
    EXPECT_EQ(WAVEMIX_VERSION, WAVEMIX_VERSION_NUMBER(2, 0, 0));
}

} // namespace
