#pragma once
// A session record made by hand, as creation leaves it, for the loader's tests: the loader
// needs only a validated session with an output format, and a device to ask about it (the
// manual device). Every test must leave the heap as it found it, and the mixer idle, as the
// engine's tests must (tests/mixer/engine/EngineFixture.h).
#include "mixer/MixRecords.h"

#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/MixerState.h"
#include "tests/support/PcmFormat.h"
#include "tests/support/WaveImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class LoadSessionTest : public testing::Test {
protected:
    void SetUp() override {
        ManualDevice::Install();
        InitNodePool();
        FHeapBaseline = HeapLiveBlocks();
        Session = static_cast<MixSession*>(LocalAlloc(LPTR, sizeof(MixSession)));
        Session->HeadMagic = SESSION_MAGIC;
        Session->TailMagic = SESSION_MAGIC;
        for (PlayNode*& queue : Session->ChannelQueue)
            queue = CHANNEL_CLOSED;
        SetOutput(1, 11025);
        CurrentSession = Session;
        HeapCountAllocations();
        Baseline = GlobalLiveBlocks();
    }

    void TearDown() override {
        HeapCountAllocations();
        std::memset(static_cast<void*>(Session), 0, sizeof(MixSession));
        CurrentSession = nullptr;
        LocalFree(Session);
        EXPECT_EQ(HeapLiveBlocks(), FHeapBaseline) << "a wave or sample buffer was left behind";
        for (const std::string& e : MixerIdleErrors())
            ADD_FAILURE() << e;
        ManualDevice::Uninstall();
    }

    void SetOutput(WORD channels, DWORD rate) { Session->OutputFormat = Pcm(channels, rate, 8); }

    MixWave* Open(const std::string& source, DWORD flags = OPENWAVE_FILE,
                  HINSTANCE instance = nullptr) {
        return WaveMixOpenWave(Session, source.c_str(), instance, flags);
    }

    // The message a load raises; fails the test when it succeeds.
    std::string OpenError(const char* source, DWORD flags = OPENWAVE_FILE,
                          HINSTANCE instance = nullptr) {
        try {
            MixWave* wave = WaveMixOpenWave(Session, source, instance, flags);
            WaveMixFreeWave(Session, wave);
            ADD_FAILURE() << "the load succeeded";
        } catch (const EWaveMixError& e) {
            return e.Message();
        }
        return {};
    }

    static std::string Samples(const MixWave* wave) {
        return std::string(wave->Header.lpData, wave->Header.dwBufferLength);
    }

    MixSession* Session = nullptr;
    // The global blocks (waves and their samples) once the session is made, for checks within
    // a test.
    std::size_t Baseline = 0;

private:
    // Every heap block before the session was made, for the check at the end.
    std::size_t FHeapBaseline = 0;
};
