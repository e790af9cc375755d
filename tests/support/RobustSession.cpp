/*
 * Drives a mixer session over a hand-played device and checks afterwards that nothing stays on the
 * heap. Start opens the session, Wave and Load record what they open in FWaves, and Play hands
 * such a wave to a channel. PlayToTheEnd then alternates the device with the message loop until
 * both are idle. TearDown frees whatever FWaves still holds, so a test gives a wave back early
 * through Free.
 */
#include "tests/support/RobustSession.h"

#include "tests/support/MixerCalls.h"
#include "tests/support/MixerState.h"
#include "tests/support/WaveImage.h"

#include "platform/heap/Heap.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

void RobustSessionTest::SetUp() {
    ASSERT_TRUE(FSettings.Begin("robust-session"));
    // Taken after the settings are set up, so that blocks they hold by now do not count as left
    // behind.
    FBaseline = HeapLiveBlocks();
}

void RobustSessionTest::TearDown() {
    ManualDevice::StopRefusing();
    HeapCountAllocations();
    if (CurrentSession != nullptr) {
        // The waves go before the session, because freeing one needs the session it was opened in.
        for (MixWave* wave : FWaves)
            WaveMixFreeWave(CurrentSession, wave);
        WaveMixCloseSession(CurrentSession);
    }
    FWaves.clear();
    // Messages still pending after the close are handled before the heap is counted, so that
    // blocks their handlers release are not reported.
    RunLoop();
    EXPECT_EQ(HeapLiveBlocks(), FBaseline) << "heap blocks were left behind";
    for (const std::string& e : MixerIdleErrors())
        ADD_FAILURE() << e;
    FSettings.End();
}

void RobustSessionTest::WriteIni(const std::string& text) {
    FSettings.WriteIni(text);
}

hMixSession RobustSessionTest::Start(const MixConfig* config) {
    FHandle = config != nullptr ? WaveMixConfigInit(config) : WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
    return FHandle;
}

// Needs an open session, whose output channels and rate the 8-bit image takes.
MixWave* RobustSessionTest::Wave(const std::vector<BYTE>& samples) {
    const PCMWAVEFORMAT& out = CurrentSession->OutputFormat;
    return Load(MakeWaveImage(out.wf.nChannels, out.wf.nSamplesPerSec, 8, samples));
}

MixWave* RobustSessionTest::Load(const std::vector<char>& image) {
    MixWave* wave = OpenMemoryWave(CurrentSession, image);
    FWaves.push_back(wave);
    return wave;
}

void RobustSessionTest::Free(MixWave* wave) {
    // The wave must be in FWaves, since erasing end() is undefined. Taking it out keeps TearDown
    // from freeing it again.
    FWaves.erase(std::find(FWaves.begin(), FWaves.end(), wave));
    WaveMixFreeWave(CurrentSession, wave);
}

std::vector<BYTE> RobustSessionTest::Ramp(std::size_t n, int seed) {
    std::vector<BYTE> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // v runs from 0 to 249, and values from 128 up move to 133 to 254. With seed 1, byte 0 is
        // 31, and byte 14 gives 129, stored as 134.
        int v = static_cast<int>((i * 7 + static_cast<std::size_t>(seed) * 31) % 250);
        bytes[i] = static_cast<BYTE>(v < 128 ? v : v + 5); // never 128
    }
    return bytes;
}

void RobustSessionTest::Play(LONG channel, MixWave* wave, DWORD flags, WORD loops) {
    MixPlayParams params = PlayRequest(FHandle, channel, wave, flags, loops);
    WaveMixPlay(&params);
}

void RobustSessionTest::RunLoop() {
    // A handler may post further messages, so this repeats until a pass dispatches none.
    while (DispatchPendingMessages() > 0) {
    }
}

void RobustSessionTest::PlayToTheEnd() {
    // Handling messages can queue more sound, so one empty pass of the device is not enough: its
    // queue must be empty too. The limit turns endless playing into a failure.
    for (int round = 0; round < 10000; ++round) {
        DWORD played = ManualDevice::PlayAll();
        RunLoop();
        if (played == 0 && ManualDevice::QueuedBytes() == 0)
            return;
    }
    ADD_FAILURE() << "the device never ran dry";
}
