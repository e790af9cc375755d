#pragma once
// A session on the manually clocked device, with the test clock, a settings folder of its own
// and a window that records finish notices, driven with ManualSession's verbs. Tests look into
// the mixer's records directly. Whatever a test leaves (waves, the session) is given back in
// TearDown, and the heap must then hold exactly what it held before the test, with the mixer's
// records idle.
#include "mixer/MixRecords.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/ManualSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A finish notice as the notify window received it.
struct Notice {
    int channel;
    MixWave* wave;
    bool operator==(const Notice&) const = default;
};

class EngineTest : public ::testing::Test {
public:
    static std::vector<Notice>& Notices();

protected:
    void SetUp() override;
    void TearDown() override;

    // Re-selects the manual device with other capabilities; only while no device is open.
    void UseDevice(const ManualDevice::Options& options);
    // Writes "WAVEMIX.INI" into this test's settings folder.
    void WriteIni(const std::string& text);

    // WaveMixConfigInit (config nil: WaveMixInit), the device claimed, every channel open.
    hMixSession Start(const MixConfig* config = nullptr);
    // WaveMixInit, the device claimed, channels 0 to count - 1 open (none for 0).
    hMixSession StartWithChannels(int count);
    MixSession* Session() const { return CurrentSession; }

    // A wave whose samples are exactly bytes, made as the loader makes waves, freed at the end
    // of the test unless FreeWave freed it.
    MixWave* MakeWave(const std::vector<BYTE>& bytes) { return FMixer.MakeWave(bytes); }
    // A wave loaded from a RIFF image in memory.
    MixWave* LoadWave(const std::vector<char>& image) { return FMixer.LoadWave(image); }
    // A wave of exactly these 8-bit samples at the session's own format, loaded from an image.
    MixWave* LoadOutputWave(const std::vector<BYTE>& samples);
    void FreeWave(MixWave* wave) { FMixer.FreeWave(wave); }

    // A request with the given channel, wave, flags and loops; notices go to NotifyWindow().
    MixPlayParams Request(LONG channel, MixWave* wave, DWORD flags = 0, WORD loops = 0,
                          bool notify = true) const;
    void Play(LONG channel, MixWave* wave, DWORD flags = 0, WORD loops = 0, bool notify = true);

    // Runs the thread's message loop until nothing is left: pumps, then notices.
    static void Pump() { ManualSession::Pump(); }
    // The device plays n bytes, then the loop runs; answers the bytes played.
    static DWORD PlayBytes(DWORD n) { return ManualSession::PlayBytes(n); }
    // The device plays everything it holds and the loop runs, until nothing more is written;
    // fails the test when the device never runs dry.
    static void PlayToTheEnd();

    HWND NotifyWindow() const { return FNotifyWindow; }

    // Nodes on the pool's free list.
    static int FreeNodeCount();
    // Blocks written to the device and not yet taken back, in order.
    static std::vector<OutputBlock*> DeviceQueue();
    static int FreeBlockCount();

    hMixSession FHandle = nullptr;

private:
    ManualSession FMixer{"mixer-engine"};
    HWND FNotifyWindow = nullptr;
    std::size_t FBaseline = 0;
};

// What the stream holds at positions from..to-1, worked out byte by byte from the queues.
std::vector<BYTE> ExpectedStream(const MixSession& session, LONG from, LONG to);
