// A long seeded run of random operations on the manually clocked device: plays with every flag
// and loop count, flushes, channel opens and closes, release and claim, wave loads and frees,
// refused writes, the device playing in uneven steps, sessions closed and made anew. After
// every step the mixer's records must hold together, the stream must stay in step with the
// device with no stretch of it heard twice (tests/support/MixerState.h), and the mixing
// position may only move back where a remix, a reset or an idle restart sets it.
//
// ROBUST_SOAK_OPS sets the number of steps, ROBUST_SOAK_SEED the seed (a failure prints both,
// with the step, so that it can be replayed).
#include "tests/support/MixerCalls.h"
#include "tests/support/MixerState.h"
#include "tests/support/WaveImage.h"

#include "mixer/MixRecords.h"
#include "platform/heap/Heap.h"
#include "platform/waveout/ManualDevice.h"
#include "tests/support/ManualSession.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long DefaultOps = 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long DefaultOps = 20000;
#else
constexpr long DefaultOps = 100000;
#endif
#else
constexpr long DefaultOps = 100000;
#endif

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && text[0] != '\0' ? std::strtol(text, nullptr, 0) : fallback;
}

// Notices received, with the channel and wave they name.
struct NoticeLog {
    long count = 0;
    long badChannel = 0;
};
NoticeLog Notices;

LRESULT CountNotice(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        ++Notices.count;
        if (first >= MIX_CHANNELS)
            ++Notices.badChannel;
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

bool Contains(std::initializer_list<const char*> messages, const std::string& m) {
    for (const char* known : messages)
        if (m == known)
            return true;
    return false;
}

constexpr const char* WriteRefused = "Failed to write block to device";

class Soak {
public:
    Soak(unsigned seed, std::filesystem::path settings)
        : FRandom(seed), FSettings(std::move(settings)) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CountNotice;
        windowClass.lpszClassName = "RobustSoakNotices";
        RegisterClassA(&windowClass);
        FNotify = CreateWindowExA(0, "RobustSoakNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
        MakeImages();
    }

    ~Soak() {
        if (CurrentSession != nullptr)
            CloseSession();
        DestroyWindow(FNotify);
        while (DispatchPendingMessages() > 0) {
        }
    }

    // Runs step `step`; answers what went wrong (empty when all is well).
    std::string Step(long step) {
        const LONG before = CurrentSession != nullptr ? CurrentSession->MixPosition : 0;
        const unsigned resets = ManualDevice::CallCounts().resets;
        const bool idle = IsIdle();
        FPlayed = false;
        FDescription.clear();
        std::string failure;
        try {
            failure = RunOne(step);
        } catch (const EWaveMixError& e) {
            failure = "unexpected \"" + e.Message() + "\"";
        }
        if (!failure.empty())
            return FDescription + ": " + failure;
        if (std::string state = DescribeMixerState(&FLive); !state.empty())
            return FDescription + " broke the records:\n" + state;
        if (Notices.badChannel != 0)
            return FDescription + ": a notice named a channel outside 0 to 7";
        if (std::vector<std::string> e = FInStep.Check(FSessionRemade || (idle && FPlayed));
            !e.empty())
            return FDescription + ": " + e.front();
        if (CurrentSession != nullptr && !FSessionRemade) {
            const LONG after = CurrentSession->MixPosition;
            const bool reset = ManualDevice::CallCounts().resets != resets;
            const bool idleRestart = idle && FPlayed;
            if (!reset && !idleRestart) {
                if (after < before)
                    return FDescription + ": MixPosition moved back from " +
                           std::to_string(before) + " to " + std::to_string(after);
                if ((after - before) % CurrentSession->BlockLength != 0)
                    return FDescription + ": MixPosition moved by " +
                           std::to_string(after - before) + ", not whole blocks of " +
                           std::to_string(CurrentSession->BlockLength);
            }
        }
        FSessionRemade = false;
        return {};
    }

    long Notified() const { return Notices.count; }

private:
    unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(FRandom); }
    bool Chance(unsigned percent) { return Pick(100) < percent; }

    void Describe(const std::string& text) { FDescription = text; }

    bool IsIdle() const {
        if (CurrentSession == nullptr || DeviceQueueHead != nullptr)
            return false;
        for (PlayNode* slot : CurrentSession->ChannelQueue)
            if (slot != nullptr && slot != CHANNEL_CLOSED)
                return false;
        return true;
    }

    void MakeImages() {
        for (const char* name :
             {"pcm_1ch_8bit_11025.wav", "pcm_1ch_8bit_8000.wav", "pcm_2ch_8bit_11025.wav",
              "pcm_1ch_16bit_22050.wav", "odd_chunk_with_pad.wav", "fmt_18_bytes.wav"})
            FImages.push_back(ReadFileBytes(WaveFixture(name)));
        const WORD widths[] = {8, 16};
        const DWORD rates[] = {8000, 11025, 22050, 44100};
        for (int i = 0; i < 24; ++i) {
            const WORD channels = static_cast<WORD>(1 + Pick(2));
            const WORD bits = widths[Pick(2)];
            const DWORD rate = rates[Pick(4)];
            // At least a frame remains at every output rate (a quarter of the source's frames at
            // worst).
            const unsigned frames = 8 + Pick(i < 8 ? 64 : 6000);
            std::vector<BYTE> samples(frames * channels * bits / 8);
            for (BYTE& b : samples)
                b = static_cast<BYTE>(Pick(256));
            FImages.push_back(MakeWaveImage(channels, rate, bits, samples));
        }
        // Images that fail to load, so that failures come between the loads.
        FBroken.push_back(ReadFileBytes(WaveFixture("format_tag_3.wav")));
        FBroken.push_back(ReadFileBytes(WaveFixture("data_larger_than_file.wav")));
        FBroken.push_back(ReadFileBytes(WaveFixture("pcm_1ch_24bit_11025.wav")));
    }

    void WriteSettings() {
        static const char* const rateCodes[] = {"11", "22", "44"};
        std::ofstream ini(FSettings / "WAVEMIX.INI", std::ios::binary | std::ios::trunc);
        ini << "[default]\nRemix=" << (Chance(50) ? 2 : 1) << "\nGoodWavePos=" << Pick(2)
            << "\nWaveBlocks=" << 1 + Pick(7)
            << "\nWaveBlockLen=" << (Chance(30) ? 0 : 400 + Pick(4000))
            << "\nSamplesPerSec=" << rateCodes[Pick(3)] << "\n";
    }

    void OpenSession() {
        WriteSettings();
        MixConfig config{10, MIXCONFIG_USE_CHANNELS, static_cast<WORD>(1 + Pick(2)), 0};
        FHandle = WaveMixConfigInit(&config);
        WaveMixActivate(FHandle, 1);
        WaveMixOpenChannel(FHandle, MIX_CHANNELS, CHANNELS_FIRST);
        FSessionRemade = true;
    }

    void CloseSession() {
        for (MixWave* wave : FWaves)
            WaveMixFreeWave(FHandle, wave);
        FWaves.clear();
        FLive.clear();
        WaveMixCloseSession(FHandle);
        FHandle = nullptr;
        FSessionRemade = true;
    }

    MixWave* AnyWave() { return FWaves.empty() ? nullptr : FWaves[Pick(FWaves.size())]; }

    // Dispatches what is queued, as the thread's loop would between calls.
    std::string PumpMessages() {
        for (int round = 0; round < 16; ++round) {
            try {
                if (DispatchPendingMessages() == 0)
                    return {};
            } catch (const EWaveMixError& e) {
                if (e.Message() != WriteRefused)
                    return "the pump raised \"" + e.Message() + "\"";
            }
        }
        return {};
    }

    std::string RunOne(long step) {
        if (CurrentSession == nullptr) {
            Describe("open a session");
            OpenSession();
            return {};
        }
        if (step % 5000 == 4999) {
            Describe("close the session and open another");
            CloseSession();
            if (HeapLiveBlocks() != FBaseline)
                return std::to_string(HeapLiveBlocks() - FBaseline) +
                       " heap blocks outlived their session";
            if (std::vector<std::string> e = MixerIdleErrors(); !e.empty())
                return "closing left " + e.front();
            OpenSession();
            return {};
        }

        const unsigned op = Pick(100);
        if (op < 30)
            return PlaySomething();
        if (op < 55) {
            const DWORD bytes = Chance(20) ? 1 + Pick(16) : 1 + Pick(3 * BLOCK_DATA_SIZE);
            const bool pump = Chance(85);
            Describe("the device plays " + std::to_string(bytes) + " bytes" +
                     (pump ? ", then the loop runs" : ""));
            ManualDevice::Play(bytes);
            return pump ? PumpMessages() : std::string();
        }
        if (op < 62) {
            const bool all = Chance(30);
            const LONG channel = static_cast<LONG>(Pick(MIX_CHANNELS));
            const LONG flags = (all ? FLUSH_ALL_CHANNELS : 0) | (Chance(40) ? FLUSH_KEEP_MIXED : 0);
            Describe("flush channel " + std::to_string(channel) + " flags " +
                     std::to_string(flags));
            return Expect([&] { WaveMixFlushChannel(FHandle, channel, flags); },
                          {"The specified channel was not open", WriteRefused});
        }
        if (op < 67) {
            const LONG channel = static_cast<LONG>(Pick(MIX_CHANNELS));
            const LONG flags = Chance(20) ? FLUSH_ALL_CHANNELS : 0;
            Describe("close channel " + std::to_string(channel) + " flags " +
                     std::to_string(flags));
            return Expect([&] { WaveMixCloseChannel(FHandle, channel, flags); },
                          {"The specified channel was not open"});
        }
        if (op < 74) {
            const LONG mode = static_cast<LONG>(Pick(3));
            const LONG channel = mode == CHANNELS_FIRST ? static_cast<LONG>(1 + Pick(8))
                                                        : static_cast<LONG>(Pick(MIX_CHANNELS));
            Describe("open channel " + std::to_string(channel) + " mode " + std::to_string(mode));
            return Expect([&] { WaveMixOpenChannel(FHandle, channel, mode); },
                          {"The channel has already been opened"});
        }
        if (op < 78) {
            const bool claim = Chance(60);
            Describe(claim ? "claim the device" : "release the device");
            return Expect([&] { WaveMixActivate(FHandle, claim ? 1 : 0); }, {WriteRefused});
        }
        if (op < 86) {
            const bool broken = Chance(15);
            const std::vector<char>& image =
                broken ? FBroken[Pick(FBroken.size())] : FImages[Pick(FImages.size())];
            Describe(std::string("load a ") + (broken ? "broken " : "") + "wave of " +
                     std::to_string(image.size()) + " bytes");
            try {
                MixWave* wave = OpenMemoryWave(FHandle, image);
                if (broken)
                    return "a broken image loaded";
                FWaves.push_back(wave);
                FLive.insert(wave);
            } catch (const EWaveMixError& e) {
                if (!broken)
                    return "a good image failed: \"" + e.Message() + "\"";
            }
            return {};
        }
        if (op < 92) {
            if (FWaves.empty())
                return {};
            const std::size_t i = Pick(FWaves.size());
            Describe("free wave " + std::to_string(i));
            MixWave* wave = FWaves[i];
            FWaves.erase(FWaves.begin() + static_cast<long>(i));
            FLive.erase(wave);
            WaveMixFreeWave(FHandle, wave);
            return {};
        }
        if (op < 95) {
            const unsigned after = Pick(4);
            Describe("the device refuses its write after " + std::to_string(after) + " more");
            ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM, after, 1);
            return {};
        }
        Describe("the loop runs");
        return PumpMessages();
    }

    std::string PlaySomething() {
        MixWave* wave = AnyWave();
        if (wave == nullptr)
            return {};
        MixPlayParams params{};
        params.Size = sizeof params;
        params.Session = FHandle;
        params.Channel = static_cast<LONG>(Pick(MIX_CHANNELS));
        params.Wave = wave;
        params.NotifyWindow = Chance(50) ? FNotify : nullptr;
        params.Flags = Pick(16) | (Chance(5) ? 0xF00u : 0u); // high bits are not examined
        const unsigned loops = Pick(100);
        params.Loops = loops < 60   ? 0
                       : loops < 90 ? static_cast<WORD>(1 + Pick(4))
                       : loops < 97 ? LOOPS_FOREVER
                                    : static_cast<WORD>(Pick(300));
        std::ostringstream what;
        what << "play a wave of " << wave->Header.dwBufferLength << " bytes on channel "
             << params.Channel << " flags " << params.Flags << " loops " << params.Loops;
        Describe(what.str());
        FPlayed = true;
        return Expect([&] { WaveMixPlay(&params); },
                      {"Not enough memory", "The specified channel was not open",
                       "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)",
                       "You must open a channel before you can play a wave", WriteRefused});
    }

    template <class Call>
    std::string Expect(Call call, std::initializer_list<const char*> allowed) {
        try {
            call();
        } catch (const EWaveMixError& e) {
            if (!Contains(allowed, e.Message()))
                return "raised \"" + e.Message() + "\"";
        }
        return {};
    }

    std::mt19937 FRandom;
    std::filesystem::path FSettings;
    HWND FNotify = nullptr;
    hMixSession FHandle = nullptr;
    std::vector<std::vector<char>> FImages, FBroken;
    std::vector<MixWave*> FWaves;
    std::set<const MixWave*> FLive;
    std::string FDescription;
    bool FPlayed = false;
    bool FSessionRemade = false;
    StreamInStep FInStep;
    std::size_t FBaseline = HeapLiveBlocks();
};

class SoakTest : public testing::Test {
protected:
    void SetUp() override { FBaseline = HeapLiveBlocks(); }
    void TearDown() override {
        ManualDevice::StopRefusing();
        EXPECT_EQ(HeapLiveBlocks(), FBaseline) << "the run left heap blocks behind";
        for (const std::string& e : MixerIdleErrors())
            ADD_FAILURE() << e;
    }

    ManualSession FMixer{"robust-soak"};
    std::size_t FBaseline = 0;
};

TEST_F(SoakTest, TheRecordsHoldTogetherAfterEveryStep) {
    const long ops = EnvNumber("ROBUST_SOAK_OPS", DefaultOps);
    const auto seed = static_cast<unsigned>(EnvNumber("ROBUST_SOAK_SEED", 20261219));
    {
        Soak soak(seed, FMixer.Folder());
        for (long step = 0; step < ops; ++step) {
            std::string failure = soak.Step(step);
            if (!failure.empty()) {
                FAIL() << "step " << step << " of seed " << seed
                       << " (replay with ROBUST_SOAK_SEED=" << seed
                       << " ROBUST_SOAK_OPS=" << step + 1 << "): " << failure;
            }
        }
        EXPECT_GT(soak.Notified(), 0) << "no play ever finished: the run tested nothing";
    }
}

} // namespace
