#pragma once
// A mixer session on the manually clocked device, as the tests, the benchmarks and the engine's
// fuzz target drive it: a settings folder of its own named by WINDIR (so no settings file of
// the machine is read), the device installed, and the waves made or loaded through it given
// back with the session. Nothing plays unless asked, so whatever is checked or measured is of
// the mixer alone. Callers that make their session themselves use the surroundings only.
#include "mixer/MixRecords.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

class ManualSession {
public:
    // Makes the folder <temporary folder>/<stem>-XXXXXX, points WINDIR at it and installs the
    // device; raises std::runtime_error when the folder cannot be made.
    explicit ManualSession(const std::string& stem);
    // Close(), then the device uninstalled, WINDIR unset and the folder removed.
    ~ManualSession();
    ManualSession(const ManualSession&) = delete;
    ManualSession& operator=(const ManualSession&) = delete;

    const std::filesystem::path& Folder() const { return FFolder.Folder(); }
    // Writes "WAVEMIX.INI" into the settings folder.
    void WriteIni(const std::string& text) const;

    // WaveMixConfigInit (config nil: WaveMixInit), the device claimed, every channel open.
    hMixSession Start(const MixConfig* config = nullptr);
    // WaveMixInit, the device claimed, channels 0 to count - 1 open (none for 0).
    hMixSession StartWithChannels(int count);
    // The session Start made.
    hMixSession Handle() const { return FHandle; }

    // A wave whose samples are exactly these bytes (mono, 11025 a second, 8 bits), made as the
    // loader makes waves.
    MixWave* MakeWave(const std::vector<BYTE>& samples);
    // A wave loaded from a RIFF image in memory into the current session.
    MixWave* LoadWave(const std::vector<char>& image);
    // Frees a wave made or loaded here through the current session.
    void FreeWave(MixWave* wave);

    // A play request on the session Start made; notify (may be nil) is told when it ends.
    MixPlayParams Request(LONG channel, MixWave* wave, DWORD flags = 0, WORD loops = 0,
                          HWND notify = nullptr) const;
    void Play(LONG channel, MixWave* wave, DWORD flags = 0, WORD loops = 0, HWND notify = nullptr);

    // Frees the waves still held and closes the current session, if there is one, then runs
    // the loop. Waves made here outlive a session closed by the caller: they are freed as they
    // were made.
    void Close();

    // Runs the thread's message loop until nothing is left.
    static void Pump();
    // The device plays n bytes, then the loop runs; answers the bytes played.
    static DWORD PlayBytes(DWORD n);
    // The device plays everything it holds and the loop runs, until nothing more is written;
    // false when the device never runs dry.
    static bool PlayToTheEnd();

private:
    TempFolder FFolder;
    hMixSession FHandle = nullptr;
    std::vector<MixWave*> FWaves;
};

// n bytes, none of them silence, differing from their neighbours, starting from seed.
std::vector<BYTE> Ramp(std::size_t n, int seed = 0);
// n bytes of a pattern that never repeats within n, none of them silence.
std::vector<BYTE> Noise(std::size_t n, unsigned seed = 1);
