#include "EngineFixture.h"

#include "mixer/MixMemory.h"
#include "tests/support/MixerCalls.h"
#include "tests/support/PcmFormat.h"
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
    ASSERT_TRUE(FSettings.Begin("mixer-engine"));
    RegisterNoticeClass();
    FNotifyWindow = CreateWindowExA(0, "EngineTestNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(FNotifyWindow, nullptr);
    Notices().clear();
}

void EngineTest::TearDown() {
    if (CurrentSession != nullptr) {
        hMixSession live = CurrentSession;
        for (MixWave* wave : FWaves)
            WaveMixFreeWave(live, wave);
        FWaves.clear();
        WaveMixCloseSession(live);
    }
    for (MixWave* wave : FWaves) {
        MixGlobalFree(wave->Header.lpData);
        MixGlobalFree(wave);
    }
    FWaves.clear();
    DestroyWindow(FNotifyWindow);
    while (DispatchPendingMessages() > 0) {
    }
    FSettings.End();
}

void EngineTest::UseDevice(const ManualDevice::Options& options) {
    ManualDevice::Install(options);
}

void EngineTest::WriteIni(const std::string& text) {
    FSettings.WriteIni(text);
}

hMixSession EngineTest::StartSession(int openChannels) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    if (openChannels > 0)
        WaveMixOpenChannel(FHandle, openChannels, CHANNELS_FIRST);
    return FHandle;
}

MixWave* EngineTest::MakeWave(const std::vector<BYTE>& bytes) {
    auto* wave = static_cast<MixWave*>(MixGlobalAlloc(sizeof(MixWave), true));
    auto* data = static_cast<BYTE*>(MixGlobalAlloc(bytes.size(), false));
    std::memcpy(data, bytes.data(), bytes.size());
    wave->Format = Pcm(1, 11025, 8);
    wave->Header.lpData = reinterpret_cast<char*>(data);
    wave->Header.dwBufferLength = static_cast<DWORD>(bytes.size());
    std::strcpy(wave->Name, "test");
    FWaves.push_back(wave);
    return wave;
}

std::vector<BYTE> EngineTest::Ramp(int n, int seed) {
    std::vector<BYTE> bytes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int v = (seed * 37 + i * 7) % 250 + 3;
        bytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(v == 128 ? 129 : v);
    }
    return bytes;
}

std::vector<BYTE> EngineTest::Noise(int n, unsigned seed) {
    std::vector<BYTE> bytes(static_cast<std::size_t>(n));
    unsigned state = seed * 2654435761u + 12345u;
    for (BYTE& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<BYTE>((state >> 16) & 0xFF);
        if (b == 128)
            b = 127;
    }
    return bytes;
}

void EngineTest::FreeWave(MixWave* wave) {
    WaveMixFreeWave(FHandle, wave);
    FWaves.erase(std::remove(FWaves.begin(), FWaves.end(), wave), FWaves.end());
}

MixPlayParams EngineTest::Request(LONG channel, MixWave* wave, DWORD flags, WORD loops,
                                  bool notify) const {
    return PlayRequest(FHandle, channel, wave, flags, loops, notify ? FNotifyWindow : nullptr);
}

void EngineTest::Play(LONG channel, MixWave* wave, DWORD flags, WORD loops, bool notify) {
    MixPlayParams params = Request(channel, wave, flags, loops, notify);
    WaveMixPlay(&params);
}

void EngineTest::Pump() {
    while (DispatchPendingMessages() > 0) {
    }
}

DWORD EngineTest::PlayBytes(DWORD n) {
    DWORD played = ManualDevice::Play(n);
    Pump();
    return played;
}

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

std::vector<BYTE> ExpectedStream(const MixSession& session, LONG from, LONG to) {
    std::vector<BYTE> out;
    for (LONG x = from; x < to; ++x) {
        int value = 128;
        for (PlayNode* slot : session.ChannelQueue) {
            if (slot == CHANNEL_CLOSED)
                continue;
            for (PlayNode* node = slot; node != nullptr; node = node->Next) {
                if (node->EndPosition <= x)
                    continue;
                if (node->StartPosition <= x)
                    value += node->Data[(x - node->StartPosition) % node->Length] - 128;
                break;
            }
        }
        out.push_back(static_cast<BYTE>(std::clamp(value, 0, 255)));
    }
    return out;
}
