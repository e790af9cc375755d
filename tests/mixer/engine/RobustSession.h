#pragma once
// A test on the manually clocked device with a settings folder of its own: sessions made with
// the mixer's own calls, waves loaded from images in memory, the loop run as the program's
// would. Whatever a test leaves (waves, the session) is given back in TearDown, and the heap
// must then hold exactly what it held before the test.
#include "mixer/MixRecords.h"
#include "platform/waveout/ManualDevice.h"
#include "tests/support/ManualSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class RobustSessionTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "WAVEMIX.INI" into the test's settings folder.
    void WriteIni(const std::string& text) { FMixer.WriteIni(text); }
    // WaveMixConfigInit (config nil: the defaults), the device claimed, every channel open.
    hMixSession Start(const MixConfig* config = nullptr);
    // A wave loaded from a RIFF image in memory.
    MixWave* Load(const std::vector<char>& image) { return FMixer.LoadWave(image); }
    // A wave of exactly these 8-bit samples at the session's own format.
    MixWave* Wave(const std::vector<BYTE>& samples);
    void Free(MixWave* wave) { FMixer.FreeWave(wave); }
    void Play(LONG channel, MixWave* wave, DWORD flags = 0, WORD loops = 0) {
        FMixer.Play(channel, wave, flags, loops);
    }
    // Dispatches queued messages until none is left.
    static void RunLoop() { ManualSession::Pump(); }
    // The device plays everything it holds and the loop runs, until nothing more is written.
    static void PlayToTheEnd();

    hMixSession FHandle = nullptr;

private:
    ManualSession FMixer{"robust-session"};
    std::size_t FBaseline = 0;
};
