#pragma once
// What a private sound server of a test offers, whichever server it is (PulseServer.h,
// PipeWireServer.h): started and ended by its process ids, on sockets of its own, with ALSA's
// "default" device of this process and its children leading to its null sink, and that sink's
// output recorded as signed 16-bit little-endian samples.
#include "tests/support/AlsaConfig.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class SoundServer {
public:
    virtual ~SoundServer() = default;

    // Starts the server and waits until it answers. False, with Error() saying why, otherwise.
    virtual bool Start() = 0;
    // Ends everything, removes the folder, and puts the environment back as it was.
    virtual void Stop() = 0;
    // Ends the server at once with SIGKILL, as a crash would. Its folder, sockets' names and
    // the environment stay, so Restart() brings it back where its clients look for it.
    virtual void Kill() = 0;
    // After Kill(): the server again, in the same folder, answering on the same socket.
    bool Restart();
    virtual bool Running() const = 0;

    // Records the sink's output at the given rate and channel count into rawPath; waits (up to
    // timeoutMs) until data flows, because an idle sink starts slowly and a reader attached
    // early keeps playback prompt.
    bool StartRecording(const std::string& rawPath, unsigned rate = 44100, unsigned channels = 1,
                        unsigned timeoutMs = 10000);
    // As many recorders at once, one file each: a loss that only one of them shows is its own.
    bool StartRecordings(const std::vector<std::string>& rawPaths, unsigned rate, unsigned channels,
                         unsigned timeoutMs = 10000);
    void StopRecording();

    // Plays `wavePath` (PilotWave: 16-bit, four channels at SinkRate()) on a 4-channel sink
    // beside whatever plays on its front pair: a pilot that the server's own losses spoil as
    // they spoil the sound under test.
    bool StartPilot(const std::string& wavePath);
    void StopPilot();
    // The rate the sink runs at, at which a recording changes nothing.
    virtual unsigned SinkRate() const = 0;
    // The frames of the server's cycle at SinkRate() when it loses whole cycles (PipeWire's graph,
    // as it ran through the last recording); 0 when its losses have no such size.
    virtual unsigned CycleFrames() const = 0;
    // How much of a stream's start the sink's monitor may miss, in ms: PulseAudio rewinds a
    // running sink to mix a new stream in at once, and its monitor has already passed the
    // rewound stretch (its own pilot's first 5 ms are missing from a recording just the same).
    virtual unsigned MonitorMissesStartMs() const { return 0; }

    // ALSA stages between ALSA's "default" and the server for the next Start (a tap, an
    // injected fault: AlsaDefaultChain), and lines their plugins need (pcm_type definitions).
    void SetAlsaStages(std::vector<std::string> stages, std::string typeLines = {}) {
        FStages = std::move(stages);
        FStageTypes = std::move(typeLines);
    }

    const std::string& RuntimeDir() const { return FRuntime; }
    // What a client started by the test needs in its environment ("NAME=value") to reach the
    // server as this process does, with the server's client settings.
    virtual std::vector<std::string> ClientEnvironment() const {
        return {"XDG_RUNTIME_DIR=" + FRuntime};
    }
    const std::string& Error() const { return FError; }
    virtual const std::string& SinkName() const = 0;
    // The server's own log, for failure messages.
    virtual std::string Log() const = 0;
    // The name the benchmark and failure messages give it.
    virtual const char* Name() const = 0;
    // The output device (WAVEOUT_DRIVER) the sound tests play through to reach it: ALSA's
    // default device, or the server's own protocol.
    virtual const char* Driver() const { return "alsa"; }

    static std::vector<std::int16_t> ReadRecording(const std::string& rawPath);

protected:
    // Starts the server's processes in the folder already made; false with FError saying why.
    virtual bool Launch() = 0;
    // Makes the private runtime folder /tmp/<stem>-XXXXXX (mode 0700, as the servers want it)
    // and points this process's XDG_RUNTIME_DIR at it; false with FError saying why.
    bool MakeRuntime(const std::string& stem);
    // Removes that folder and puts XDG_RUNTIME_DIR and ALSA_CONFIG_PATH back as they were.
    void RemoveRuntime();
    // The command that plays a pilot file on the sink's rear pair.
    virtual std::vector<std::string> PilotCommand(const std::string& wavePath) const = 0;
    // Once the recorders' data flows, and before they end: what a server watches of itself
    // while a sound is recorded.
    virtual void RecordingStarted() {}
    virtual void RecordingStopped() {}
    // Ends one of the server's processes (SIGKILL after graceMs) and marks it gone.
    static void End(pid_t& pid, int signal, unsigned graceMs);

    std::string FRuntime;
    std::string FError;
    std::vector<std::string> FStages;
    std::string FStageTypes;
    AlsaConfigScope FAlsa;

private:
    std::string FSavedRuntime;
    bool FHadRuntime = false;
    std::vector<pid_t> FRecorders;
    pid_t FPilot = -1;
};
