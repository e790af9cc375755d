/*
 * Runs the mixer through a ManualSession and lets tests compare its records and output with values
 * worked out separately. SetUp opens a window whose procedure turns finish messages into entries
 * of one static list, then notes the live heap blocks; TearDown closes the session, then the
 * window, and compares that count. Start and StartWithChannels keep the handle that Play puts in
 * its requests, so a test that calls WaveMixInit itself must store the result in FHandle.
 */
#include "EngineFixture.h"

#include "mixer/MixMemory.h"
#include "platform/heap/Heap.h"
#include "tests/support/MixerCalls.h"
#include "tests/support/MixerState.h"
#include "tests/support/PcmFormat.h"
#include "tests/support/WaveImage.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

LRESULT RecordNotice(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        EngineTest::Notices().push_back(
            Notice{static_cast<int>(first), reinterpret_cast<MixWave*>(second)});
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

// A window class stays registered for the life of the process, so the flag lets later tests of the
// same run skip this.
void RegisterNoticeClass() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordNotice;
    windowClass.lpszClassName = "EngineTestNotices";
    RegisterClassA(&windowClass);
    registered = true;
}

} // namespace

std::vector<Notice>& EngineTest::Notices() {
    static std::vector<Notice> notices;
    return notices;
}

void EngineTest::SetUp() {
    RegisterNoticeClass();
    FNotifyWindow = CreateWindowExA(0, "EngineTestNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(FNotifyWindow, nullptr);
    Notices().clear();
    FBaseline = HeapLiveBlocks();
}

void EngineTest::TearDown() {
    ManualDevice::StopRefusing();
    HeapCountAllocations();
    FMixer.Close();
    DestroyWindow(FNotifyWindow);
    Pump();
    EXPECT_EQ(HeapLiveBlocks(), FBaseline) << "heap blocks were left behind";
    for (const std::string& e : MixerIdleErrors())
        ADD_FAILURE() << e;
}

void EngineTest::UseDevice(const ManualDevice::Options& options) {
    ManualDevice::Install(options);
}

void EngineTest::WriteIni(const std::string& text) {
    FMixer.WriteIni(text);
}

hMixSession EngineTest::Start(const MixConfig* config) {
    FHandle = FMixer.Start(config);
    return FHandle;
}

hMixSession EngineTest::StartWithChannels(int count) {
    FHandle = FMixer.StartWithChannels(count);
    return FHandle;
}

MixWave* EngineTest::LoadOutputWave(const std::vector<BYTE>& samples) {
    const PCMWAVEFORMAT& out = CurrentSession->OutputFormat;
    return LoadWave(MakeWaveImage(out.wf.nChannels, out.wf.nSamplesPerSec, 8, samples));
}

void EngineTest::PlayToTheEnd() {
    if (!ManualSession::PlayToTheEnd())
        ADD_FAILURE() << "the device never ran dry";
}

MixPlayParams EngineTest::Request(LONG channel, MixWave* wave, DWORD flags, WORD loops,
                                  bool notify) const {
    return PlayRequest(FHandle, channel, wave, flags, loops, notify ? FNotifyWindow : nullptr);
}

void EngineTest::Play(LONG channel, MixWave* wave, DWORD flags, WORD loops, bool notify) {
    MixPlayParams params = Request(channel, wave, flags, loops, notify);
    WaveMixPlay(&params);
}

// The bound ends the walk on a list that loops back; the answer is then NODE_POOL_SIZE + 1, which
// no intact pool gives.
int EngineTest::FreeNodeCount() {
    int count = 0;
    for (PlayNode* node = FreeNodes; node != nullptr && count <= NODE_POOL_SIZE; node = node->Next)
        ++count;
    return count;
}

std::vector<OutputBlock*> EngineTest::DeviceQueue() {
    std::vector<OutputBlock*> blocks;
    for (OutputBlock* block = DeviceQueueHead; block != nullptr && blocks.size() <= 8;
         block = block->Next)
        blocks.push_back(block);
    return blocks;
}

int EngineTest::FreeBlockCount() {
    int count = 0;
    for (int i = 0; i < CurrentSession->BlockCount; ++i)
        count += OutputBlocks[i] != nullptr && OutputBlocks[i]->Free == 1 ? 1 : 0;
    return count;
}

// Reads the queues as they stand, so call it before playing: finished plays leave them.
std::vector<BYTE> ExpectedStream(const MixSession& session, LONG from, LONG to) {
    std::vector<BYTE> out;
    for (LONG x = from; x < to; ++x) {
        int value = 128;
        for (PlayNode* slot : session.ChannelQueue) {
            if (slot == CHANNEL_CLOSED)
                continue;
            // The first node not yet ended at x decides, so at most one play per channel sounds
            // and a gap before its start is silent. This relies on the queue being in order of
            // time.
            for (PlayNode* node = slot; node != nullptr; node = node->Next) {
                if (node->EndPosition <= x)
                    continue;
                // A looped play runs past its samples: with Length 500 and start 0, position 1200
                // reads sample 200.
                if (node->StartPosition <= x)
                    value += node->Data[(x - node->StartPosition) % node->Length] - 128;
                break;
            }
        }
        // Clamping waits until the channels are summed: 250, 250 and 10 give 128 + 122 + 122 - 118
        // = 254, where clamping after each would give 137.
        out.push_back(static_cast<BYTE>(std::clamp(value, 0, 255)));
    }
    return out;
}
