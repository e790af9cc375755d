// The engine driven by arbitrary bytes: each input is a run of operations on the manually
// clocked device (plays with any flags and loop count, the device playing, flushes, channel
// opens and closes, release and claim, wave frees and loads, refused writes, the loop run).
// After every operation the mixer's records must hold together and the stream must stay in step
// with the device, no stretch of it heard twice (tests/support/MixerState.h), the mixing
// position may move back only where a remix, a reset or an idle restart sets it, and once the
// session is closed nothing may be left allocated.
#include "fuzz/FuzzSupport.h"
#include "mixer/MixRecords.h"
#include "platform/heap/Heap.h"
#include "platform/waveout/ManualDevice.h"
#include "tests/support/ManualSession.h"
#include "tests/support/MixerState.h"
#include "tests/support/WaveImage.h"
#include <wavemix/platform/messages/Messages.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* WriteRefused = "Failed to write block to device";

// The bytes of the input, read one at a time; 0 once they are used up.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool More() const { return FPos < FSize; }
    unsigned Next() { return FPos < FSize ? FData[FPos++] : 0; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    FuzzCheckFailed("the mixer's records hold together", __FILE__, __LINE__);
}

void CheckAllowed(const EWaveMixError& e, std::initializer_list<const char*> allowed,
                  const char* operation) {
    for (const char* m : allowed)
        if (e.Message() == m)
            return;
    Fail(std::string(operation) + " raised \"" + e.Message() + "\"");
}

std::vector<std::vector<char>>& Images() {
    static std::vector<std::vector<char>> images = [] {
        std::vector<std::vector<char>> made;
        const unsigned lengths[] = {1, 100, 2047, 5000};
        for (unsigned i = 0; i < 4; ++i) {
            std::vector<BYTE> samples(lengths[i]);
            for (unsigned j = 0; j < lengths[i]; ++j)
                samples[j] = static_cast<BYTE>(1 + (j * 37 + i * 11) % 254);
            made.push_back(MakeWaveImage(1, 11025, 8, samples));
        }
        return made;
    }();
    return images;
}

const std::vector<char>& Image(unsigned i) {
    return Images()[i % Images().size()];
}

bool IsIdle() {
    if (DeviceQueueHead != nullptr)
        return false;
    for (PlayNode* slot : CurrentSession->ChannelQueue)
        if (slot != nullptr && slot != CHANNEL_CLOSED)
            return false;
    return true;
}

// Runs the thread's loop until nothing is queued; a refused write may leave it.
void RunLoop() {
    for (int round = 0; round < 16; ++round) {
        try {
            if (DispatchPendingMessages() == 0)
                return;
        } catch (const EWaveMixError& e) {
            CheckAllowed(e, {WriteRefused}, "the pump");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ManualSession mixer("fuzz-engine");
    Bytes in(data, size);
    {
        const unsigned setup = in.Next();
        std::ostringstream ini;
        ini << "[default]\nRemix=" << ((setup & 1) != 0 ? 2 : 1)
            << "\nGoodWavePos=" << ((setup >> 1) & 1) << "\nWaveBlocks=" << 2 + ((setup >> 2) & 3)
            << "\nWaveBlockLen=" << ((setup & 0x10) != 0 ? 512 : 2048) << "\n";
        mixer.WriteIni(ini.str());
    }
    const std::size_t baseline = HeapLiveBlocks();

    hMixSession session = mixer.Start();
    std::vector<MixWave*> waves;
    std::set<const MixWave*> live;
    for (unsigned i = 0; i < Images().size(); ++i) {
        waves.push_back(mixer.LoadWave(Image(i)));
        live.insert(waves.back());
    }
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "FuzzEngineNotices";
        return RegisterClassA(&windowClass) != 0;
    }();
    FUZZ_CHECK(registered);
    HWND notify = CreateWindowExA(0, "FuzzEngineNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    StreamInStep inStep;

    while (in.More()) {
        const LONG before = CurrentSession->MixPosition;
        const unsigned resets = ManualDevice::CallCounts().resets;
        const bool idle = IsIdle();
        bool played = false;
        const unsigned op = in.Next() % 10;
        std::string what = "operation " + std::to_string(op);
        switch (op) {
        case 0: {
            MixPlayParams params{};
            params.Size = sizeof params;
            params.Session = session;
            params.Channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
            params.Wave = waves[in.Next() % waves.size()];
            params.Flags = in.Next() % 16;
            const WORD loops[] = {0, 0, 1, 3, LOOPS_FOREVER, 200};
            params.Loops = loops[in.Next() % 6];
            params.NotifyWindow = (params.Flags & 1) != 0 ? notify : nullptr;
            played = params.Wave != nullptr;
            try {
                WaveMixPlay(&params);
            } catch (const EWaveMixError& e) {
                CheckAllowed(e,
                             {"Not enough memory", "The specified channel was not open",
                              "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)",
                              "You must open a channel before you can play a wave",
                              "nil wave pointer passed to WaveMixPlay!", WriteRefused},
                             "a play");
            }
            break;
        }
        case 1:
            ManualDevice::Play(1 + in.Next() * 53);
            RunLoop();
            break;
        case 2: {
            const LONG channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
            const LONG flags = static_cast<LONG>(in.Next() % 4);
            try {
                WaveMixFlushChannel(session, channel, flags);
            } catch (const EWaveMixError& e) {
                CheckAllowed(e, {"The specified channel was not open", WriteRefused}, "a flush");
            }
            break;
        }
        case 3: {
            const LONG channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
            try {
                WaveMixCloseChannel(session, channel, static_cast<LONG>(in.Next() % 4));
            } catch (const EWaveMixError& e) {
                CheckAllowed(e, {"The specified channel was not open"}, "a close");
            }
            break;
        }
        case 4: {
            const LONG mode = static_cast<LONG>(in.Next() % 3);
            const LONG channel = static_cast<LONG>(in.Next() % 9);
            try {
                WaveMixOpenChannel(session, channel, mode);
            } catch (const EWaveMixError& e) {
                CheckAllowed(e,
                             {"The channel has already been opened", "Invalid channel number",
                              "Invalid number of channels"},
                             "an open");
            }
            break;
        }
        case 5:
            try {
                WaveMixActivate(session, static_cast<BYTE>(in.Next() % 2));
            } catch (const EWaveMixError& e) {
                CheckAllowed(e, {WriteRefused}, "a claim");
            }
            break;
        case 6: {
            const unsigned i = in.Next() % waves.size();
            if (waves[i] != nullptr) {
                live.erase(waves[i]);
                mixer.FreeWave(waves[i]);
                waves[i] = nullptr;
            } else {
                waves[i] = mixer.LoadWave(Image(i));
                live.insert(waves[i]);
            }
            break;
        }
        case 7:
            ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM, in.Next() % 4, 1);
            break;
        case 8:
            RunLoop();
            break;
        default:
            ManualDevice::Play(1 + in.Next() * 53);
            break;
        }
        if (std::string broken = DescribeMixerState(&live); !broken.empty())
            Fail(what + " broke the records:\n" + broken);
        for (const std::string& e : inStep.Check(idle && played))
            Fail(what + ": " + e);
        const LONG after = CurrentSession->MixPosition;
        const bool reset = ManualDevice::CallCounts().resets != resets;
        if (!reset && !(idle && played) &&
            (after < before || (after - before) % CurrentSession->BlockLength != 0))
            Fail(what + ": MixPosition moved from " + std::to_string(before) + " to " +
                 std::to_string(after));
    }

    DestroyWindow(notify);
    mixer.Close();
    RunLoop();
    ManualDevice::StopRefusing();
    FUZZ_CHECK(MixerIdleErrors().empty());
    FUZZ_CHECK(HeapLiveBlocks() == baseline);
    return 0;
}
