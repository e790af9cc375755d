#pragma once
// One operation at a time on a session on the manually clocked device, with the checks after
// each, as the soak (a seeded generator) and the engine's fuzz target (the input's bytes) feed
// it. After every operation the mixer's records must hold together and the stream must stay in
// step with the device, no stretch of it heard twice (MixerState.h), every notice must name a
// channel, and the mixing position may move back, or by less than whole blocks, only where a
// remix, a reset or an idle restart sets it. Free of any test framework.
#include "mixer/MixRecords.h"
#include "tests/support/MixerState.h"

#include <set>
#include <string>
#include <vector>

struct EngineOp {
    enum class Kind {
        Play,         // wave (an index into the waves held), channel, flags, loops, notify
        DevicePlays,  // bytes, then the loop when pump
        Flush,        // channel, flags
        CloseChannel, // channel, flags
        OpenChannel,  // channel, flags (the mode)
        Activate,     // claim
        LoadWave,     // image (an index into the images), broken: one of the broken images
        FreeWave,     // wave: freed, and no longer held
        SwapWave,     // wave: freed where it is held, or loaded there again from that image
        RefuseWrite,  // after: the device refuses its write after so many more
        RunLoop,
        NewSession, // settings (the text of "WAVEMIX.INI"), outputChannels
    };
    Kind kind = Kind::RunLoop;
    unsigned wave = 0;
    unsigned image = 0;
    bool broken = false;
    LONG channel = 0;
    LONG flags = 0;
    WORD loops = 0;
    bool notify = false;
    DWORD bytes = 0;
    bool pump = false;
    bool claim = false;
    unsigned after = 0;
    std::string settings;
    WORD outputChannels = 1;

    // What the operation does, for a failure message.
    std::string Describe() const;
};

class EngineDriver {
public:
    // images: what LoadWave loads (each must load); broken: what it fails to load. The
    // settings folder is the one WINDIR names (ManualSession). Takes the heap's baseline.
    EngineDriver(std::vector<std::vector<char>> images, std::vector<std::vector<char>> broken);
    // Close(), and the notice window destroyed.
    ~EngineDriver();
    EngineDriver(const EngineDriver&) = delete;
    EngineDriver& operator=(const EngineDriver&) = delete;

    // The session the steps work on: one made by the caller, with the images loaded.
    void Adopt(hMixSession session);
    // Applies op, then checks; answers what went wrong (empty when all is well).
    std::string Step(const EngineOp& op);
    // Frees the waves held and closes the session, then runs the loop; answers what the heap
    // and the mixer still hold that they should not (empty when nothing).
    std::string Close();

    bool HasSession() const { return FHandle != nullptr; }
    std::size_t ImageCount() const { return FImages.size(); }
    std::size_t BrokenCount() const { return FBroken.size(); }
    std::size_t WaveCount() const { return FWaves.size(); }
    // Notices received so far.
    long Notified() const;

private:
    std::string Apply(const EngineOp& op);
    std::string Play(const EngineOp& op);
    std::string Load(const EngineOp& op);
    std::string NewSession(const EngineOp& op);
    std::string Checks(const EngineOp& op, LONG before, unsigned resets, bool idle);
    void Hold(MixWave* wave);
    bool IsIdle() const;

    std::vector<std::vector<char>> FImages, FBroken;
    hMixSession FHandle = nullptr;
    HWND FNotify = nullptr;
    // Loaded waves in slots; a slot SwapWave freed holds nil until it loads again.
    std::vector<MixWave*> FWaves;
    std::vector<unsigned> FWaveImages;
    std::set<const MixWave*> FLive;
    StreamInStep FInStep;
    bool FPlayed = false;
    bool FSessionRemade = false;
    std::size_t FBaseline = 0;
};
