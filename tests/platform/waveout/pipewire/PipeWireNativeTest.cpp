// The PipeWire device on a private PipeWire with WirePlumber, as a desktop runs it: every play
// ends with its notices once it has been heard, the stream shows the program's identity, a
// server that dies and comes back is played on, and the stream stops while there is nothing
// to play.
#include "platform/waveout/pipewire/PipeWireBackend.h"
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/WaveImage.h"
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/StreamIdentity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr DWORD kRate = 11025;

// A loud 1000 Hz tone of `bytes` bytes, 8-bit mono, or 16-bit stereo samples when `wide`.
std::unique_ptr<TestBlock> Tone(DWORD bytes, bool wide) {
    auto block = std::make_unique<TestBlock>(bytes, 0);
    const DWORD frameBytes = wide ? 4 : 1;
    for (DWORD i = 0; i < bytes; ++i) {
        const double s = std::sin(2 * M_PI * 1000.0 * (i / frameBytes) / kRate);
        if (!wide) {
            block->data[i] = static_cast<BYTE>(128 + std::lround(100 * s));
        } else {
            const auto v =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(25000 * s)));
            block->data[i] = static_cast<BYTE>(i % 2 == 0 ? v & 0xff : v >> 8);
        }
    }
    return block;
}

// Cycles of the tone: swings from well below zero to well above it.
std::size_t Cycles(const std::vector<std::int16_t>& samples) {
    std::size_t cycles = 0;
    bool low = false;
    for (std::int16_t s : samples) {
        if (s < -8000)
            low = true;
        else if (s > 8000 && low) {
            low = false;
            ++cycles;
        }
    }
    return cycles;
}

// The state pw-dump gives the device's node ("running", "idle", "suspended", ...).
std::string NodeState(const std::string& dump, const std::string& name) {
    const std::size_t at = dump.find("\"node.name\": \"" + name + "\"");
    if (at == std::string::npos)
        return "missing";
    const std::size_t start = dump.rfind("\"state\": \"", at);
    if (start == std::string::npos)
        return "unknown";
    const std::size_t from = start + 10;
    return dump.substr(from, dump.find('"', from) - from);
}

class PipeWireNative : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("PULSE_SERVER");
        ASSERT_TRUE(FServer.Start()) << FServer.Error();
        FDir = FServer.RuntimeDir();
    }
    void TearDown() override {
        Close();
        FServer.Stop();
    }

    void Open(unsigned channels, unsigned bits) {
        PCMWAVEFORMAT f = Pcm(channels, kRate, bits);
        ASSERT_EQ(
            waveOutOpen(&FDevice, WAVE_MAPPER, AsFormat(f), FWindow.Callback(), 0, CALLBACK_WINDOW),
            MMSYSERR_NOERROR);
    }
    void Close() {
        if (FDevice == nullptr)
            return;
        waveOutReset(FDevice);
        for (auto& b : FBlocks)
            waveOutUnprepareHeader(FDevice, &b->header, sizeof(WAVEHDR));
        EXPECT_EQ(waveOutClose(FDevice), MMSYSERR_NOERROR);
        FDevice = nullptr;
        FBlocks.clear();
    }
    WAVEHDR& Add(std::unique_ptr<TestBlock> block) {
        FBlocks.push_back(std::move(block));
        WAVEHDR& header = FBlocks.back()->header;
        EXPECT_EQ(waveOutPrepareHeader(FDevice, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        return header;
    }
    MMRESULT Write(WAVEHDR& header) { return waveOutWrite(FDevice, &header, sizeof(WAVEHDR)); }
    DWORD Position() const {
        MMTIME t{};
        t.wType = TIME_BYTES;
        waveOutGetPosition(FDevice, &t, sizeof t);
        return t.u.cb;
    }
    std::size_t Notices() const { return FWindow.DoneHeaders().size(); }
    bool WaitForNotices(std::size_t count, unsigned ms) {
        return PumpMessagesUntil([&] { return Notices() >= count; }, ms);
    }
    // pw-dump's view of the graph now.
    std::string Dump() {
        std::string out;
        RunCommand({"env", "XDG_RUNTIME_DIR=" + FDir, "pw-dump"}, &out, 5000);
        return out;
    }

    PipeWireServer FServer;
    std::string FDir;
    SpyWindow FWindow;
    HWAVEOUT FDevice = nullptr;
    std::vector<std::unique_ptr<TestBlock>> FBlocks;
};

// Lengths around a block and the graph's cycle, mono 8-bit and stereo 16-bit: each play's
// last notice comes once it has been heard, not before its length has passed and not much
// after, and its position then is every byte written.
TEST_F(PipeWireNative, EveryPlayEndsWithItsNoticesOnceHeard) {
    const struct {
        unsigned channels, bits;
        std::vector<DWORD> blocks;
    } plays[] = {
        {1, 8, {1}},
        {1, 8, {100}},
        {1, 8, {2048}},
        {1, 8, {4000}},
        {1, 8, {4096}},
        {1, 8, {6000}},
        {1, 8, {2048, 2048, 2048, 1794}},
        {1, 8, {12000, 7}},
        {2, 16, {4}},
        {2, 16, {8192, 8192, 100}},
        {2, 16, {4095, 4097}}, // a frame completed by the next block
    };
    for (const auto& play : plays) {
        // A sink with a reader keeps its start prompt.
        ASSERT_TRUE(FServer.StartRecording(FDir + "/rec.raw", 44100, 1)) << FServer.Error();
        Open(play.channels, play.bits);
        FWindow.Clear();
        DWORD total = 0;
        std::vector<WAVEHDR*> headers;
        for (DWORD bytes : play.blocks) {
            headers.push_back(&Add(Tone(bytes, play.bits == 16)));
            total += bytes;
        }
        const DWORD frameBytes = play.channels * play.bits / 8;
        const double seconds = double(total / frameBytes) / kRate;
        const auto start = Clock::now();
        for (WAVEHDR* header : headers)
            ASSERT_EQ(Write(*header), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitForNotices(headers.size(), unsigned(seconds * 1000) + 2000))
            << total << " bytes: " << Notices() << " of " << headers.size() << " notices";
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(took, seconds - 0.002) << total << " bytes: done before it was heard";
        EXPECT_LT(took, seconds + 1.0) << total << " bytes";
        EXPECT_EQ(FWindow.DoneHeaders(), std::vector<const void*>(headers.begin(), headers.end()));
        EXPECT_GE(Position(), total / frameBytes * frameBytes) << total << " bytes";
        Close();
        FServer.StopRecording();
    }
}

// What is written is heard, and a reset hands every block back at once with the position at
// its start again.
TEST_F(PipeWireNative, WrittenToneIsHeardAndResetHandsBlocksBack) {
    const std::string raw = FDir + "/rec.raw";
    ASSERT_TRUE(FServer.StartRecording(raw, 44100, 1)) << FServer.Error();
    Open(1, 8);
    WAVEHDR& second = Add(Tone(kRate, false));
    ASSERT_EQ(Write(second), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForNotices(1, 4000));
    SleepMs(200);
    FServer.StopRecording();
    EXPECT_GT(Cycles(SoundServer::ReadRecording(raw)), 900u) << "a second of tone, mostly heard";

    FWindow.Clear();
    std::vector<WAVEHDR*> headers;
    for (int i = 0; i < 4; ++i) {
        headers.push_back(&Add(Tone(kRate, false)));
        ASSERT_EQ(Write(*headers.back()), MMSYSERR_NOERROR);
    }
    SleepMs(300);
    ASSERT_EQ(waveOutReset(FDevice), MMSYSERR_NOERROR);
    for (WAVEHDR* header : headers)
        EXPECT_TRUE(WaveHeaderDone(header)) << "a block stayed with the device after the reset";
    EXPECT_EQ(Position(), 0u);
    ASSERT_TRUE(WaitForNotices(4, 1000));
    EXPECT_EQ(FWindow.DoneHeaders(), std::vector<const void*>(headers.begin(), headers.end()));
}

// A pause holds play where it stands, blocks and position alike, and a restart plays the rest.
TEST_F(PipeWireNative, APauseHoldsAndARestartPlaysOn) {
    Open(1, 8);
    WAVEHDR& first = Add(Tone(kRate / 2, false));
    WAVEHDR& second = Add(Tone(kRate / 2, false));
    ASSERT_EQ(Write(first), MMSYSERR_NOERROR);
    ASSERT_EQ(Write(second), MMSYSERR_NOERROR);
    // An idle sink may take a while to start.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Position() == 0 && Clock::now() < deadline)
        SleepMs(10);
    SleepMs(100);
    ASSERT_EQ(waveOutPause(FDevice), MMSYSERR_NOERROR);
    const DWORD held = Position();
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, kRate / 2);
    PumpMessagesUntil([] { return false; }, 1200);
    EXPECT_EQ(Notices(), 0u) << "a block was done while paused";
    EXPECT_EQ(Position(), held);
    const double cpu = ProcessCpuSeconds();
    PumpMessagesUntil([] { return false; }, 1000);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.05) << "a paused device uses the CPU";
    ASSERT_EQ(waveOutRestart(FDevice), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForNotices(2, 3000));
    EXPECT_EQ(FWindow.DoneHeaders(), (std::vector<const void*>{&first, &second}));
    EXPECT_EQ(Position(), 2 * (kRate / 2));
}

// The stream carries the identity the program gave it: its name, icon, role and what it plays.
TEST_F(PipeWireNative, TheStreamShowsTheProgramsIdentity) {
    const WAVEOUTIDENTITY identity = {"Native Test", "native-test", "Game", "Test tones"};
    waveOutSetIdentity(&identity);
    Open(1, 8);
    waveOutSetIdentity(nullptr);
    WAVEHDR& header = Add(Tone(4 * kRate, false));
    ASSERT_EQ(Write(header), MMSYSERR_NOERROR);
    SleepMs(500);
    const std::string dump = Dump();
    for (const char* property :
         {"\"application.name\": \"Native Test\"", "\"application.icon-name\": \"native-test\"",
          "\"application.icon_name\": \"native-test\"", "\"media.role\": \"Game\"",
          "\"media.name\": \"Test tones\"", "\"media.class\": \"Stream/Output/Audio\""})
        EXPECT_NE(dump.find(property), std::string::npos) << property << " in:\n" << dump;
}

// A server that dies: the blocks come back at once, writes are refused without the process
// spinning, and once it is back the device plays on by itself; the position never goes back.
TEST_F(PipeWireNative, AServerThatComesBackIsPlayedOn) {
    Open(1, 8);
    std::vector<WAVEHDR*> headers;
    for (int i = 0; i < 3; ++i)
        headers.push_back(&Add(Tone(1024, false)));
    DWORD last = 0;
    bool backwards = false;
    auto feed = [&](unsigned ms) {
        MMRESULT refused = MMSYSERR_NOERROR;
        PumpMessagesUntil(
            [&] {
                for (WAVEHDR* h : headers)
                    if (WaveHeaderDone(h) || (h->dwFlags & WHDR_INQUEUE) == 0)
                        if (MMRESULT r = Write(*h); r != MMSYSERR_NOERROR)
                            refused = r;
                const DWORD p = Position();
                backwards = backwards || p < last;
                last = p;
                return false;
            },
            ms);
        return refused;
    };
    EXPECT_EQ(feed(500), MMSYSERR_NOERROR);
    EXPECT_GT(last, 0u);
    const unsigned dropOuts = waveout::PipeWireDropOuts();
    FServer.Kill();
    EXPECT_EQ(feed(1500), MMSYSERR_NOTENABLED) << "writes go on while the server is away";
    for (WAVEHDR* h : headers)
        EXPECT_TRUE(WaveHeaderDone(h)) << "a block stayed with a lost device";
    EXPECT_EQ(waveout::PipeWireDropOuts(), dropOuts + 1) << "the loss under the blocks";
    const double cpu = ProcessCpuSeconds();
    feed(1500);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.3) << "a lost device spins";

    ASSERT_TRUE(FServer.Restart()) << FServer.Error();
    const std::string raw = FDir + "/after.raw";
    ASSERT_TRUE(FServer.StartRecording(raw, 44100, 1)) << FServer.Error();
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (feed(50) != MMSYSERR_NOERROR && Clock::now() < deadline) {
    }
    EXPECT_LT(Clock::now(), deadline) << "the device did not connect again";
    EXPECT_EQ(feed(1000), MMSYSERR_NOERROR);
    SleepMs(200);
    FServer.StopRecording();
    EXPECT_GT(Cycles(SoundServer::ReadRecording(raw)), 600u) << "a second of tone, mostly heard";
    EXPECT_FALSE(backwards) << "the position went back";
    EXPECT_NE(Dump().find("\"media.class\": \"Stream/Output/Audio\""), std::string::npos);
}

// A device that lives through many server restarts keeps its size: connecting again reuses
// what the first connection made.
TEST_F(PipeWireNative, RestartsOfTheServerCostNoMemory) {
    if (kAddressSanitizer)
        GTEST_SKIP()
            << "AddressSanitizer's quarantine holds what was freed: the size tells nothing";
    Open(1, 8);
    std::vector<WAVEHDR*> headers;
    for (int i = 0; i < 3; ++i)
        headers.push_back(&Add(Tone(1024, false)));
    auto feed = [&](unsigned ms) {
        bool refused = false;
        PumpMessagesUntil(
            [&] {
                for (WAVEHDR* h : headers)
                    if ((h->dwFlags & WHDR_INQUEUE) == 0 && Write(*h) != MMSYSERR_NOERROR)
                        refused = true;
                return false;
            },
            ms);
        return !refused;
    };
    std::vector<long> sizes;
    for (int life = 0; life < 11; ++life) {
        if (life > 0) {
            FServer.Kill();
            feed(400);
            ASSERT_TRUE(FServer.Restart()) << FServer.Error();
        }
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!feed(50) && Clock::now() < deadline) {
        }
        ASSERT_TRUE(feed(500)) << "life " << life << ": the device did not connect again";
        sizes.push_back(ResidentKiB());
    }
    std::string trail;
    for (long size : sizes)
        trail += " " + std::to_string(size);
    EXPECT_LT(sizes.back() - sizes[1], 1024) << "KiB after each life:" << trail;
}

// With nothing to play the stream stops after a few seconds, so the sink may sleep; the next
// write starts it again at once and is heard, and the position goes on from where it stood.
TEST_F(PipeWireNative, TheStreamRestsWhileThereIsNothingToPlay) {
    const WAVEOUTIDENTITY identity = {"resting-test", nullptr, nullptr, nullptr};
    waveOutSetIdentity(&identity);
    Open(1, 8);
    waveOutSetIdentity(nullptr);
    WAVEHDR& header = Add(Tone(kRate / 4, false));
    ASSERT_EQ(Write(header), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForNotices(1, 3000));
    SleepMs(300);
    EXPECT_EQ(NodeState(Dump(), "resting-test"), "running");
    PumpMessagesUntil([] { return false; }, 3500);
    EXPECT_NE(NodeState(Dump(), "resting-test"), "running") << "the stream did not rest";
    EXPECT_EQ(Position(), kRate / 4);
    const double cpu = ProcessCpuSeconds();
    PumpMessagesUntil([] { return false; }, 1500);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.01) << "a resting device uses the CPU";

    const std::string raw = FDir + "/after.raw";
    ASSERT_TRUE(FServer.StartRecording(raw, 44100, 1)) << FServer.Error();
    FWindow.Clear();
    const auto start = Clock::now();
    ASSERT_EQ(Write(header), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForNotices(1, 3000));
    // Timed closely by the benchmark; here only: not a second start of its own.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250 + 1000));
    SleepMs(200);
    FServer.StopRecording();
    EXPECT_GT(Cycles(SoundServer::ReadRecording(raw)), 200u) << "the sound after a rest";
    EXPECT_EQ(Position(), 2 * (kRate / 4));
}

// A PipeWire daemon alone, without a session manager or any sink, as a desktop that plays
// through PulseAudio may run it for screen sharing: it answers, but it is not a place to play,
// so it is not chosen and it offers no device.
TEST(PipeWireWithoutSink, IsNeitherChosenNorCounted) {
    char pattern[] = "/tmp/pipewire-bare-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    const pid_t daemon = SpawnProcess(
        {"pipewire"}, {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir + "/home"}, dir + "/pipewire.log");
    ASSERT_GT(daemon, 0);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("PIPEWIRE_REMOTE");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (RunCommand({"pw-cli", "info", "0"}, nullptr, 2000) != 0 && Clock::now() < deadline)
        SleepMs(50);
    EXPECT_LT(Clock::now(), deadline) << "pipewire did not answer";
    EXPECT_FALSE(waveout::PipeWireAnswers());
    EXPECT_EQ(waveOutGetNumDevs(), 0u) << "WAVEOUT_DRIVER=pipewire";
    EndProcess(daemon);
    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
}

// `wavemix play`, as a user runs it on a PipeWire desktop: unset, the device is the native
// one, and the tool shows by its own name natively and through pipewire-alsa alike; each play
// ends by itself.
TEST_F(PipeWireNative, TheToolShowsByItsNameOnEitherPath) {
    std::vector<BYTE> samples(3 * kRate);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<BYTE>(128 + std::lround(100 * std::sin(2 * M_PI * 440.0 * i / kRate)));
    const std::vector<char> image = MakeWaveImage(1, kRate, 8, samples);
    const std::string wave = FDir + "/tone.wav";
    std::ofstream(wave, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    std::filesystem::create_directories(FDir + "/settings");
    const std::string tool = std::string(LUMEKO_BINARY_DIR) + "/tools/wavemix/wavemix";
    const struct {
        const char* driver; // "": unset
        const char* nodeName;
    } paths[] = {{"", "wavemix"}, {"alsa", "alsa_playback.wavemix"}};
    for (const auto& path : paths) {
        std::vector<std::string> env = {std::string("WAVEOUT_DRIVER=") + path.driver,
                                        "WINDIR=" + FDir + "/settings"};
        for (const std::string& setting : FServer.ClientEnvironment())
            env.push_back(setting);
        const pid_t pid = SpawnProcess({tool, "play", wave}, env, FDir + "/tool.log");
        ASSERT_GT(pid, 0);
        std::string dump;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline && NodeState(dump = Dump(), path.nodeName) == "missing")
            SleepMs(100);
        EXPECT_NE(dump.find("\"application.name\": \"wavemix\""), std::string::npos)
            << (*path.driver ? path.driver : "the default") << ":\n"
            << dump;
        EXPECT_NE(dump.find("\"media.name\": \"wavemix play\""), std::string::npos)
            << (*path.driver ? path.driver : "the default") << ":\n"
            << dump;
        int status = 0;
        ASSERT_TRUE(WaitForExit(pid, 10000, status));
        std::ifstream in(FDir + "/tool.log");
        EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(in), {});
    }
}

} // namespace
