#pragma once
// What a private sound server of a test offers, whichever server it is (PulseServer.h,
// PipeWireServer.h): started and ended by its process ids, on sockets of its own, with ALSA's
// "default" device of this process and its children leading to its null sink, and that sink's
// output recorded as signed 16-bit little-endian samples.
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
    virtual bool Restart() = 0;
    virtual bool Running() const = 0;

    // Records the sink's output at the given rate and channel count into rawPath; waits (up to
    // timeoutMs) until data flows, because an idle sink starts slowly and a reader attached
    // early keeps playback prompt.
    virtual bool StartRecording(const std::string& rawPath, unsigned rate = 44100,
                                unsigned channels = 1, unsigned timeoutMs = 10000) = 0;
    virtual void StopRecording() = 0;

    virtual const std::string& RuntimeDir() const = 0;
    virtual const std::string& Error() const = 0;
    // The server's own log, for failure messages.
    virtual std::string Log() const = 0;
    // The name the benchmark and failure messages give it.
    virtual const char* Name() const = 0;

    static std::vector<std::int16_t> ReadRecording(const std::string& rawPath);

protected:
    // Starts parec on a sink's monitor through the server's PulseAudio protocol and waits until
    // data flows; the recorder's process id, or -1 with `error` saying why.
    static pid_t RecordMonitor(const std::string& sink, const std::string& rawPath, unsigned rate,
                               unsigned channels, unsigned timeoutMs, std::string& error);
};
