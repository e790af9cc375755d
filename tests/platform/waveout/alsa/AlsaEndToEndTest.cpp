// The ALSA device end to end, through a private PulseAudio server with a null sink whose monitor
// is recorded: what is written is heard, the device count follows the server, and a server that
// dies takes the device with it without hanging or spinning the process.
#include "platform/waveout/alsa/AlsaBackend.h"
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/Process.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// Sound cards the machine has (none on a build machine): each is a device besides "default".
unsigned SoundCards() {
    std::ifstream cards("/proc/asound/cards");
    unsigned count = 0;
    std::string line;
    while (std::getline(cards, line))
        if (line.size() > 1 && line[0] == ' ' && std::isdigit(static_cast<unsigned char>(line[1])))
            ++count;
    return count;
}

// Blocks of a 1000 Hz tone, 8-bit at 11025 samples a second (in stereo on the left only, the
// right silent), refilled as they come back: the way the mixer keeps a device fed.
class TonePlayer {
public:
    static constexpr DWORD kRate = 11025;
    static constexpr int kBlocks = 3;

    explicit TonePlayer(SpyWindow& window, WORD channels = 1, DWORD blockBytes = 1024)
        : FWindow(window), FChannels(channels), FBlock(blockBytes) {}
    ~TonePlayer() { Close(); }

    MMRESULT Open() {
        PCMWAVEFORMAT f = Pcm(FChannels, kRate, 8);
        return waveOutOpen(&FDevice, WAVE_MAPPER, AsFormat(f), FWindow.Callback(), 0,
                           CALLBACK_WINDOW);
    }
    void Close() {
        if (FDevice == nullptr)
            return;
        waveOutReset(FDevice);
        for (auto& b : FBlocks)
            waveOutUnprepareHeader(FDevice, &b->header, sizeof(WAVEHDR));
        EXPECT_EQ(waveOutClose(FDevice), MMSYSERR_NOERROR);
        FDevice = nullptr;
    }
    HWAVEOUT Device() const { return FDevice; }

    // Prepares the blocks and writes them all; answers the first failure.
    MMRESULT Start() {
        for (int i = 0; i < kBlocks; ++i) {
            FBlocks.push_back(std::make_unique<TestBlock>(FBlock, 0));
            waveOutPrepareHeader(FDevice, &FBlocks.back()->header, sizeof(WAVEHDR));
            FBlocks.back()->header.dwFlags |= WHDR_DONE;
        }
        return Refill();
    }
    // Fills and writes every block that is done, while fewer than `total` bytes were written.
    MMRESULT Refill(DWORD total = 0xFFFFFFFF) {
        for (auto& b : FBlocks) {
            if (FWritten >= total || !WaveHeaderDone(&b->header))
                continue;
            for (DWORD i = 0; i < FBlock; ++i, ++FByte) {
                double frame = static_cast<double>(FByte / FChannels);
                bool left = FByte % FChannels == 0;
                b->data[i] = static_cast<BYTE>(
                    left ? 128 + std::lround(100 * std::sin(2 * M_PI * 1000.0 * frame / kRate))
                         : 128);
            }
            MMRESULT r = waveOutWrite(FDevice, &b->header, sizeof(WAVEHDR));
            if (r != MMSYSERR_NOERROR)
                return r;
            FWritten += FBlock;
        }
        return MMSYSERR_NOERROR;
    }
    bool AllDone() const {
        for (auto& b : FBlocks)
            if (!WaveHeaderDone(&b->header))
                return false;
        return true;
    }
    DWORD Written() const { return FWritten; }
    DWORD Position() const {
        MMTIME t{};
        t.wType = TIME_BYTES;
        waveOutGetPosition(FDevice, &t, sizeof t);
        return t.u.cb;
    }

private:
    SpyWindow& FWindow;
    HWAVEOUT FDevice = nullptr;
    std::vector<std::unique_ptr<TestBlock>> FBlocks;
    WORD FChannels;
    DWORD FBlock;
    DWORD FWritten = 0;
    unsigned FByte = 0;
};

// Cycles of a loud tone: swings from well below zero to well above it, so that noise and
// silence count nothing. Every `stride`-th sample from `first` (a channel of interleaved ones).
std::size_t Cycles(const std::vector<std::int16_t>& samples, std::size_t first = 0,
                   std::size_t stride = 1) {
    std::size_t cycles = 0;
    bool low = false;
    for (std::size_t i = first; i < samples.size(); i += stride) {
        if (samples[i] < -8000)
            low = true;
        else if (samples[i] > 8000 && low) {
            low = false;
            ++cycles;
        }
    }
    return cycles;
}

// Whether a thread of this process has the name.
bool ThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return true;
    }
    return false;
}

class AlsaEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = FTemp.Folder().string();
        // No server of the machine's own may answer: clients look only where the test says.
        setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
        unsetenv("PULSE_SERVER");
    }
    void TearDown() override { FServer.Stop(); }
    void StartServerAndRecorder() {
        ASSERT_TRUE(FServer.Start()) << FServer.Error();
        ASSERT_TRUE(FServer.StartRecording(FDir + "/rec.raw", 44100, 1)) << FServer.Error();
    }

    TempFolder FTemp{"waveout-e2e"};
    std::string FDir;
    PulseServer FServer;
    SpyWindow FWindow;
};

TEST_F(AlsaEndToEndTest, TheDeviceCountFollowsTheSoundServer) {
    unsigned cards = SoundCards();
    EXPECT_EQ(waveOutGetNumDevs(), cards) << "no server: only the cards, none here";
    ASSERT_TRUE(FServer.Start()) << FServer.Error();
    EXPECT_EQ(waveOutGetNumDevs(), 1 + cards) << "the server is reached through \"default\"";
    WAVEOUTCAPS caps{};
    ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_GT(std::strlen(caps.szPname), 0u);
    EXPECT_EQ(caps.wChannels, 2u);
    EXPECT_EQ(caps.dwSupport & WAVECAPS_SYNC, 0u);
    FServer.Stop();
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
    EXPECT_EQ(waveOutGetNumDevs(), cards) << "the server went away";
}

// ALSA's messages are silenced only around the device's own calls (its default printing on
// stderr): a program that sets its own handler keeps it, and gets its own calls' messages.
unsigned alsaMessages = 0;
void CountAlsaMessage(const char*, int, const char*, int, const char*, ...) {
    ++alsaMessages;
}

TEST_F(AlsaEndToEndTest, AProgramsOwnAlsaHandlerStaysInPlace) {
    snd_lib_error_set_handler(&CountAlsaMessage);
    // No server: the device looks for one and opens nothing.
    EXPECT_EQ(waveOutGetNumDevs(), SoundCards());
    HWAVEOUT device = nullptr;
    PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    EXPECT_NE(waveOutOpen(&device, WAVE_MAPPER, AsFormat(format), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    alsaMessages = 0;
    snd_pcm_t* pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "no_such_pcm_of_the_test", SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_GT(alsaMessages, 0u) << "the program's own handler was replaced";
    snd_lib_error_set_handler(nullptr);
}

TEST_F(AlsaEndToEndTest, AWrittenToneArrivesAtTheServer) {
    StartServerAndRecorder();
    TonePlayer player(FWindow);
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    const DWORD total = TonePlayer::kRate; // one second
    ASSERT_EQ(player.Start(), MMSYSERR_NOERROR);
    DWORD last = 0;
    bool backwards = false;
    bool done = PumpMessagesUntil(
        [&] {
            EXPECT_EQ(player.Refill(total), MMSYSERR_NOERROR);
            DWORD p = player.Position();
            backwards = backwards || p < last;
            last = p;
            return player.Written() >= total && player.AllDone();
        },
        20000);
    ASSERT_TRUE(done) << "blocks came back: " << FWindow.DoneHeaders().size();
    // A block comes back once it has played: with the last one, everything has.
    EXPECT_EQ(player.Position(), player.Written()) << "the last block came back before it played";
    EXPECT_TRUE(ThreadNamed("wavemix-out")) << "the device's writer has no name of its own";
    const std::size_t blocks = player.Written() / 1024;
    EXPECT_TRUE(PumpMessagesUntil([&] { return FWindow.DoneHeaders().size() >= blocks; }, 2000));
    EXPECT_EQ(FWindow.DoneHeaders().size(), blocks);
    // The position reaches what was written once ALSA has played it out.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (player.Position() < player.Written() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(player.Position(), player.Written());
    EXPECT_FALSE(backwards);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FServer.StopRecording();

    // About a second of loud 1000 Hz. A machine under load may drop a little of it; the tone
    // is there and nothing else is.
    auto samples = PulseServer::ReadRecording(FDir + "/rec.raw");
    std::size_t cycles = Cycles(samples);
    EXPECT_GT(cycles, 600u) << "samples recorded: " << samples.size()
                            << ", underruns: " << waveout::AlsaUnderruns();
    EXPECT_LT(cycles, 1050u);
}

TEST_F(AlsaEndToEndTest, StereoBlocksThatEndInsideAFrameKeepTheChannelsApart) {
    ASSERT_TRUE(FServer.Start()) << FServer.Error();
    ASSERT_TRUE(FServer.StartRecording(FDir + "/rec.raw", 44100, 2)) << FServer.Error();
    TonePlayer player(FWindow, 2, 1001); // each block ends half-way through a frame
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    ASSERT_EQ(player.Start(), MMSYSERR_NOERROR);
    const DWORD total = 2 * TonePlayer::kRate;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            EXPECT_EQ(player.Refill(total), MMSYSERR_NOERROR);
            return player.Written() >= total && player.AllDone();
        },
        20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    FServer.StopRecording();
    auto samples = PulseServer::ReadRecording(FDir + "/rec.raw");
    EXPECT_GT(Cycles(samples, 0, 2), 600u) << "the left channel carries the tone";
    int loudestRight = 0;
    for (std::size_t i = 1; i < samples.size(); i += 2)
        loudestRight = std::max(loudestRight, std::abs(static_cast<int>(samples[i])));
    EXPECT_LT(loudestRight, 1000) << "the right channel stays silent throughout";
}

TEST_F(AlsaEndToEndTest, AServerThatDiesMidPlayMakesWritesFailWithoutHangingOrSpinning) {
    StartServerAndRecorder();
    TonePlayer player(FWindow);
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    ASSERT_EQ(player.Start(), MMSYSERR_NOERROR);
    PumpMessagesUntil(
        [&] { return player.Refill() != MMSYSERR_NOERROR || player.Written() > 5000; }, 10000);
    ASSERT_GT(player.Written(), 5000u);

    FServer.Kill();
    MMRESULT failure = MMSYSERR_NOERROR;
    auto killed = Clock::now();
    PumpMessagesUntil(
        [&] {
            failure = player.Refill();
            return failure != MMSYSERR_NOERROR;
        },
        10000);
    EXPECT_NE(failure, MMSYSERR_NOERROR) << "writes go on failing once the server is gone";
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(5));
    // Every block came back; the process is idle, not spinning on a dead PCM.
    EXPECT_TRUE(PumpMessagesUntil([&] { return player.AllDone(); }, 5000));
    double cpu = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.1);
    EXPECT_NE(player.Refill(), MMSYSERR_NOERROR);
    auto closing = Clock::now();
    player.Close();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
}

TEST_F(AlsaEndToEndTest, ResetHandsBackEveryBlockAtOnceAndRestartsTheCount) {
    StartServerAndRecorder();
    TonePlayer player(FWindow);
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(player.Device()), MMSYSERR_NOERROR);
    ASSERT_EQ(player.Start(), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(player.Position(), 0u) << "paused before the first block: nothing plays";
    EXPECT_FALSE(player.AllDone());
    ASSERT_EQ(waveOutRestart(player.Device()), MMSYSERR_NOERROR);
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (player.Position() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(player.Position(), 0u);
    ASSERT_EQ(waveOutReset(player.Device()), MMSYSERR_NOERROR);
    EXPECT_TRUE(player.AllDone());
    EXPECT_EQ(player.Position(), 0u);
    EXPECT_EQ(PumpMessagesUntil([&] { return FWindow.DoneHeaders().size() == 3; }, 2000), true);
}

} // namespace
