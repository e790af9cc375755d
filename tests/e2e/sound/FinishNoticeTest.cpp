// Every play's finish notice, as a program of its own meets it: a session made with the public
// calls alone plays one wave and waits for MM_WOM_DONE with a deadline, on each sound server as
// users run it. The waves' lengths lie around the output block's length and its multiples,
// from one byte to several blocks, in mono and stereo, 8 and 16 bits, with the toy's own
// 2.wav among them. Each play is the first of its session, so a server that is slow to start a
// stream has no excuse either. The notice must come, once the sound has had its time, and
// within a second of its length.
#include "tests/support/SoundServers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveImage.h"
#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The session's output: 8-bit mono at 11025 Hz, in blocks of 2048 bytes.
constexpr unsigned kRate = 11025;
constexpr unsigned kBlock = 2048;

struct Wave {
    const char* name;
    WORD channels;
    WORD bits;
    unsigned frames;  // 0: the toy's 2.wav
    bool everyServer; // also on the servers other than the stock PulseAudio
};

// Lengths in frames at the output's rate, which are its bytes.
const Wave kWaves[] = {
    {"one byte", 1, 8, 1, true},
    {"100 bytes", 1, 8, 100, false},
    {"a block less one", 1, 8, kBlock - 1, false},
    {"a block", 1, 8, kBlock, true},
    {"a block and one", 1, 8, kBlock + 1, false},
    {"4000 bytes", 1, 8, 4000, false},
    {"two blocks", 1, 8, 2 * kBlock, true},
    {"6000 bytes", 1, 8, 6000, false},
    {"three blocks", 1, 8, 3 * kBlock, true},
    {"four blocks", 1, 8, 4 * kBlock, false},
    {"12000 bytes", 1, 8, 12000, false},
    {"stereo 16-bit frame", 2, 16, 1, false},
    {"stereo 16-bit block", 2, 16, kBlock, true},
    {"stereo 16-bit three blocks less one", 2, 16, 3 * kBlock - 1, false},
    {"mono 16-bit two blocks", 1, 16, 2 * kBlock, false},
    {"stereo 8-bit 6000", 2, 8, 6000, false},
    {"2.wav", 1, 8, 0, true},
};

std::vector<BYTE> Samples(const Wave& wave) {
    const unsigned bytesPerSample = wave.bits / 8u;
    std::vector<BYTE> samples(static_cast<std::size_t>(wave.frames) * wave.channels *
                              bytesPerSample);
    for (std::size_t i = 0; i < samples.size() / bytesPerSample; ++i) {
        const double value = 0.6 * std::sin(static_cast<double>(i) * 0.21);
        if (bytesPerSample == 1) {
            samples[i] = static_cast<BYTE>(128 + std::lround(value * 127));
        } else {
            const auto s = static_cast<std::int16_t>(std::lround(value * 32767));
            samples[2 * i] = static_cast<BYTE>(s & 0xFF);
            samples[2 * i + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
        }
    }
    return samples;
}

// The notices the window got: MM_WOM_DONE with the channel and the wave.
unsigned notices = 0;
LRESULT Notices(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        ++notices;
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

// What a program does: a session, the wave, one play with a window to be told, then waiting
// for the notice up to the deadline. Answers the seconds from the play to the notice, nothing
// when none came; `error` gets the mixer's message when a call failed.
std::optional<double> PlayAndWait(const std::string& file, double deadlineSeconds,
                                  std::string& error) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Notices;
    windowClass.lpszClassName = "FinishNoticeTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "FinishNoticeTest", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    notices = 0;
    std::optional<double> seconds;
    hMixSession session = nullptr;
    MixWave* wave = nullptr;
    try {
        session = WaveMixInit();
        wave = WaveMixOpenWave(session, file.c_str(), nullptr, OPENWAVE_FILE);
        WaveMixOpenChannel(session, 1, CHANNELS_FIRST);
        WaveMixActivate(session, 1);
        MixPlayParams params{};
        params.Size = sizeof params;
        params.Session = session;
        params.Channel = 0;
        params.Wave = wave;
        params.NotifyWindow = window;
        const auto start = Clock::now();
        WaveMixPlay(&params);
        const auto deadline = start + std::chrono::duration<double>(deadlineSeconds);
        while (notices == 0 && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            PumpMessagesUntil([] { return notices > 0; },
                              static_cast<DWORD>(std::max<long long>(1, left.count())));
        }
        if (notices > 0)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        WaveMixActivate(session, 0);
        WaveMixFreeWave(session, wave);
        WaveMixCloseSession(session);
    } catch (const EWaveMixError& e) {
        error = e.Message();
    }
    while (DispatchPendingMessages() > 0) {
    }
    DestroyWindow(window);
    return seconds;
}

template <class Server> class FinishNotice : public testing::Test {
protected:
    void SetUp() override {
        setenv("WINDIR", FTemp.Path().c_str(), 1); // no settings file: the defaults
        setenv("WAVEOUT_DRIVER", FServer.Driver(), 1);
        ASSERT_TRUE(FServer.Start()) << FServer.Error();
        // A reader on the sink keeps an idle null sink prompt (it renders in long stretches
        // while nobody listens), as a sound card is.
        ASSERT_TRUE(FServer.StartRecording(FTemp.Path() + "rec.raw", FServer.SinkRate(), 2))
            << FServer.Error();
    }
    void TearDown() override {
        FServer.Stop();
        unsetenv("WINDIR");
    }

    std::string File(const Wave& wave) {
        if (wave.frames == 0)
            return LUMEKO_SOURCE_DIR "/resources/sounds/2.wav";
        const std::string path = FTemp.Path() + wave.name + ".wav";
        const std::vector<char> image =
            MakeWaveImage(wave.channels, kRate, wave.bits, Samples(wave));
        std::ofstream(path, std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        return path;
    }

    TempFolder FTemp{"finish-notice"};
    Server FServer;
};

TYPED_TEST_SUITE(FinishNotice, AllSoundServers, SoundServerNames);

TYPED_TEST(FinishNotice, EveryPlayEndsWithItsNoticeWithinASecondOfItsLength) {
    const bool everyWave = std::is_same_v<TypeParam, StockPulseServer>;
    for (const Wave& wave : kWaves) {
        if (!everyWave && !wave.everyServer)
            continue;
        const double length =
            wave.frames != 0 ? static_cast<double>(wave.frames) / kRate : 7938.0 / kRate;
        std::string error;
        const std::optional<double> took = PlayAndWait(this->File(wave), length + 1.0, error);
        EXPECT_EQ(error, "") << wave.name;
        ASSERT_TRUE(took.has_value())
            << wave.name << " (" << length << " s): no notice within a second of its length";
        // Not before the sound has had its time (a server's delay answers in whole periods).
        EXPECT_GE(*took, length - 0.05) << wave.name << ": the notice came before the sound ended";
    }
}

} // namespace
