#pragma once
// What a private sound server of a test offers, whichever server it is (PulseServer.h,
// PipeWireServer.h): started and ended by its process ids, on sockets of its own, with ALSA's
// "default" device of this process and its children leading to its null sink, and that sink's
// output recorded as signed 16-bit little-endian samples.
#include "tests/support/AlsaConfig.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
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
    void StopRecording();

    const std::string& RuntimeDir() const { return FRuntime; }
    const std::string& Error() const { return FError; }
    virtual const std::string& SinkName() const = 0;
    // The server's own log, for failure messages.
    virtual std::string Log() const = 0;
    // The name the benchmark and failure messages give it.
    virtual const char* Name() const = 0;

    static std::vector<std::int16_t> ReadRecording(const std::string& rawPath);

protected:
    // Starts the server's processes in the folder already made; false with FError saying why.
    virtual bool Launch() = 0;
    // Makes the private runtime folder /tmp/<stem>-XXXXXX (mode 0700, as the servers want it)
    // and points this process's XDG_RUNTIME_DIR at it; false with FError saying why.
    bool MakeRuntime(const std::string& stem);
    // Removes that folder and puts XDG_RUNTIME_DIR and ALSA_CONFIG_PATH back as they were.
    void RemoveRuntime();
    // Ends one of the server's processes (SIGKILL after graceMs) and marks it gone.
    static void End(pid_t& pid, int signal, unsigned graceMs);

    std::string FRuntime;
    std::string FError;
    AlsaConfigScope FAlsa;

private:
    std::string FSavedRuntime;
    bool FHadRuntime = false;
    pid_t FRecorder = -1;
};
