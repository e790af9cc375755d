/*
 * Drives a mixer session through a fixed list of operations, each a lambda handed to one wrapper
 * that catches the mixer's errors, tries once more and checks the records after each attempt. The
 * session handle, the loaded waves and the set of live ones are shared by the steps, so a later
 * step works with whatever the earlier ones managed to make. The device moves only when a step
 * plays bytes on it, after which the pending messages are dispatched until none remain. Both the
 * early exit and the normal one go through the same closing code.
 */
#include "Scenario.h"

#include "tests/support/MixerCalls.h"
#include "tests/support/MixerState.h"
#include "tests/support/WaveImage.h"

#include "mixer/MixRecords.h"
#include "platform/resources/Resources.h"
#include "platform/waveout/simple/ManualDevice.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <functional>

namespace {

class Run {
public:
    ScenarioResult Go() {
        const std::vector<char> image = ReadFileBytes(WaveFixture("pcm_2ch_16bit_44100.wav"));
        const std::string file = WaveFixture("pcm_1ch_8bit_11025.wav");

        Step("create the session", [&] { FHandle = WaveMixInit(); });
        // Still null after both attempts: no later step could run without a session.
        if (FHandle == nullptr)
            return Finish();
        Step("claim the device", [&] { WaveMixActivate(FHandle, 1); });
        Step("open channels 0 to 3", [&] { WaveMixOpenChannel(FHandle, 4, CHANNELS_FIRST); });
        Step("load a file", [&] { Keep(WaveMixOpenWave(FHandle, file.c_str(), nullptr, 0)); });
        Step("load a memory image", [&] { Keep(OpenMemoryWave(FHandle, image)); });
        Step("load a resource",
             [&] { Keep(WaveMixOpenWave(FHandle, "STEREO", nullptr, OPENWAVE_RESOURCE)); });
        // Waves lie in the order they were loaded, and a load that failed twice leaves no gap.
        // With all three loaded they take channels 0, 1 and 2, leaving 3 for the next step.
        for (std::size_t i = 0; i < FWaves.size(); ++i)
            Step("play wave " + std::to_string(i), [&] { Play(static_cast<LONG>(i), FWaves[i]); });
        if (!FWaves.empty())
            Step("play at once over what is mixed", [&] { Play(3, FWaves.front(), PLAY_ATONCE); });
        Step("the device plays a block", [&] { PlayAndPump(2048); });
        Step("release the device", [&] { WaveMixActivate(FHandle, 0); });
        Step("claim the device again", [&] { WaveMixActivate(FHandle, 1); });
        Step("the device plays to the end", [&] { PlayToTheEnd(); });
        if (!FWaves.empty()) {
            const MixWave* last = FWaves.front();
            // Alone, so that its samples come out unmixed.
            Step("flush every channel",
                 [&] { WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS); });
            Step("the device plays what was mixed", [&] { PlayToTheEnd(); });
            // What was queued before the flush has been played out by now; clearing the record
            // here means the search below can only match the last play.
            ManualDevice::ClearPlayed();
            Step("play once more", [&] { Play(0, FWaves.front()); });
            Step("the device plays to the end again", [&] { PlayToTheEnd(); });
            const std::vector<BYTE> heard = ManualDevice::Played();
            const BYTE* samples = reinterpret_cast<const BYTE*>(last->Header.lpData);
            FResult.lastPlayHeard =
                std::search(heard.begin(), heard.end(), samples,
                            samples + last->Header.dwBufferLength) != heard.end();
        }
        return Finish();
    }

private:
    // The body runs at most twice. If it throws and then succeeds, one failure is recorded with
    // `retryFailed` false; if it throws again, that same entry is marked instead of a second being
    // added. Only EWaveMixError is caught. A body must leave its members fit for the second
    // attempt.
    template <class Body> void Step(const std::string& name, Body body) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                body();
                Check(name);
                return;
            } catch (const EWaveMixError& e) {
                Check(name);
                if (attempt == 0)
                    FResult.failures.push_back({name, e.Message()});
                else
                    FResult.failures.back().retryFailed = true;
            }
        }
    }

    void Check(const std::string& name) {
        for (const std::string& rule : MixerStateErrors(&FLive))
            FResult.brokenRecords.push_back(name + ": " + rule);
    }

    // Reached only when the load has returned, so a load that throws adds nothing and its retry
    // cannot enter a wave twice.
    void Keep(MixWave* wave) {
        FWaves.push_back(wave);
        FLive.insert(wave);
    }

    void Play(LONG channel, MixWave* wave, DWORD flags = 0) {
        MixPlayParams params = PlayRequest(FHandle, channel, wave, flags);
        WaveMixPlay(&params);
    }

    static void PlayAndPump(DWORD bytes) {
        ManualDevice::Play(bytes);
        while (DispatchPendingMessages() > 0) {
        }
    }

    // Handling the messages may queue more blocks, so the queue is measured afresh each round. The
    // limit of 1000 rounds ends the loop even if the queue never empties.
    static void PlayToTheEnd() {
        for (int round = 0; round < 1000 && ManualDevice::QueuedBytes() > 0; ++round)
            PlayAndPump(ManualDevice::QueuedBytes());
        while (DispatchPendingMessages() > 0) {
        }
    }

    ScenarioResult Finish() {
        FResult.played = ManualDevice::Played();
        if (FHandle != nullptr) {
            Step("free the waves", [&] {
                while (!FWaves.empty()) {
                    MixWave* wave = FWaves.back();
                    // Taken off both lists before it is freed, so a retry goes on with the next
                    // wave and the check after the step no longer counts this one as live.
                    FWaves.pop_back();
                    FLive.erase(wave);
                    WaveMixFreeWave(FHandle, wave);
                }
            });
            Step("close the session", [&] { WaveMixCloseSession(FHandle); });
        }
        while (DispatchPendingMessages() > 0) {
        }
        return FResult;
    }

    hMixSession FHandle = nullptr;
    std::vector<MixWave*> FWaves;
    std::set<const MixWave*> FLive;
    ScenarioResult FResult;
};

} // namespace

ScenarioResult RunScenario() {
    // A new Run for each call, so no handle, wave or result carries over from the run before.
    return Run().Go();
}
