// The ALSA device lets the sound path rest: on PulseAudio as a desktop starts it (Debian's
// default.pa, which suspends an idle sink), the sink suspends within seconds of the last sound
// while the device stays open, and the next block sounds and ends with its notice.
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/Process.h"
#include "tests/support/SoundServers.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Plays one short tone twice on a single open device, with a wait in between that lasts until the
// PulseAudio sink has suspended. The sink's state is polled through pactl, while the done messages
// collected by the window tell when each block has ended. The recording covers the second tone
// only, and proves that it was heard after the rest. The byte position runs on across both, so the
// rest must neither reset it nor add to it.
constexpr DWORD kRate = 11025;

// Unsigned 8-bit samples rest at 128, and a swing of 100 keeps them between 28 and 228, so the
// cast to BYTE cannot wrap.
std::unique_ptr<TestBlock> Tone(DWORD bytes) {
    auto block = std::make_unique<TestBlock>(bytes, 0);
    for (DWORD i = 0; i < bytes; ++i)
        block->data[i] =
            static_cast<BYTE>(128 + std::lround(100 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
    return block;
}

// The sink's state as pactl lists it ("RUNNING", "IDLE", "SUSPENDED").
std::string SinkState(const SoundServer& server) {
    std::string out;
    std::vector<std::string> command = {"env"};
    for (const std::string& setting : server.ClientEnvironment())
        command.push_back(setting);
    command.insert(command.end(), {"pactl", "list", "sinks", "short"});
    RunCommand(command, &out, 5000);
    // The whole listing is searched in this order, so with several sinks a running one hides a
    // suspended one.
    for (const char* state : {"RUNNING", "IDLE", "SUSPENDED"})
        if (out.find(state) != std::string::npos)
            return state;
    // With no known state the raw listing is returned, and the failed expectation then prints it.
    return out;
}

TEST(AlsaRest, TheSinkSuspendsWhileTheDeviceHasNothingToPlayAndTheNextBlockSounds) {
    StockPulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    SpyWindow window;
    HWAVEOUT device = nullptr;
    PCMWAVEFORMAT f = Pcm(1, kRate, 8);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, AsFormat(f), window.Callback(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // 11025 / 4 gives 2756 bytes, a quarter of a second at one byte a frame.
    auto block = Tone(kRate / 4);
    ASSERT_EQ(waveOutPrepareHeader(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.DoneHeaders().size() == 1; }, 5000));
    const auto end = Clock::now();
    std::string state;
    // The state is read before the clock is checked, so there is at least one reading, and the
    // last one is what gets compared.
    while ((state = SinkState(server)) != "SUSPENDED" &&
           Clock::now() < end + std::chrono::seconds(12))
        SleepMs(250);
    EXPECT_EQ(state, "SUSPENDED") << "12 s after the last sound";
    MMTIME t{};
    t.wType = TIME_BYTES;
    waveOutGetPosition(device, &t, sizeof t);
    EXPECT_EQ(t.u.cb, kRate / 4);

    const std::string raw = server.RuntimeDir() + "/after.raw";
    // Recording starts after the wait, so it can have no part in whether the sink suspends.
    ASSERT_TRUE(server.StartRecording(raw, 44100, 1)) << server.Error();
    // Drops the first block's notice; otherwise the wait below would be satisfied at once.
    window.Clear();
    // The header is still prepared from the first round, so it can be written again as it is.
    ASSERT_EQ(waveOutWrite(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.DoneHeaders().size() == 1; }, 5000))
        << "the next block after the rest did not end";
    SleepMs(300);
    server.StopRecording();
    std::size_t loud = 0;
    for (std::int16_t s : SoundServer::ReadRecording(raw))
        loud += s > 8000 || s < -8000;
    // A quarter of a second is about 11025 samples at 44100 Hz, so 1000 loud ones allow for some
    // loss, while silence gives none.
    EXPECT_GT(loud, 1000u) << "the next block after the rest was not heard";
    waveOutGetPosition(device, &t, sizeof t);
    EXPECT_EQ(t.u.cb, 2 * (kRate / 4));
    EXPECT_EQ(waveOutUnprepareHeader(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

} // namespace
