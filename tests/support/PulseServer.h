#pragma once
// A private PulseAudio server with a null sink, for tests that need a real sound server on a
// machine without a sound card. Nothing outside the test is touched: the server gets a fresh
// runtime folder (mode 0700) and home of its own, clients of this process reach it through
// XDG_RUNTIME_DIR (set by Start, put back by Stop), and it is ended by its process id.
//
//   PulseServer server;
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ASSERT_TRUE(server.StartRecording(dir + "/rec.raw")) << server.Error();  // the sink's monitor
//   ... play through ALSA's "default" (it now leads to the null sink) ...
//   server.StopRecording();
//   auto samples = PulseServer::ReadRecording(dir + "/rec.raw");
//   server.Stop();  // or Kill() to see how clients take a server dying
//
// Child processes that must reach the server (a program under test) inherit XDG_RUNTIME_DIR
// from this process while the server runs; Environment() gives the same as "NAME=value".
// Needs the packages pulseaudio and pulseaudio-utils (parec, pactl).
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class PulseServer {
public:
    struct Options {
        std::string sinkName = "test_sink";
        unsigned sinkRate = 44100;
        unsigned startTimeoutMs = 15000; // until the server answers pactl
    };

    PulseServer() = default;
    ~PulseServer(); // stops the recording and the server when still running
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until it answers. False, with Error() saying why, otherwise.
    bool Start(const Options& options);
    bool Start() { return Start(Options()); }
    // Ends the server (SIGTERM, then SIGKILL after 5 s), waits for it, removes its folder and
    // puts XDG_RUNTIME_DIR back as it was.
    void Stop();
    // Ends the server at once with SIGKILL, as a crash would, and waits for it. The folder and
    // XDG_RUNTIME_DIR stay until Stop() or destruction.
    void Kill();

    bool Running() const { return FServer > 0; }
    pid_t Pid() const { return FServer; }
    const std::string& RuntimeDir() const { return FRuntime; }
    const std::string& SinkName() const { return FOptions.sinkName; }
    std::string Environment() const { return "XDG_RUNTIME_DIR=" + FRuntime; }
    const std::string& Error() const { return FError; }
    // The server's own log (stderr), for failure messages.
    std::string Log() const;

    // Records the sink's monitor, signed 16-bit little-endian samples at the given rate and
    // channel count, into rawPath; waits (up to timeoutMs) until data flows, because an idle
    // null sink starts slowly and a reader attached early keeps playback prompt.
    bool StartRecording(const std::string& rawPath, unsigned rate = 44100, unsigned channels = 1,
                        unsigned timeoutMs = 10000);
    void StopRecording();
    static std::vector<std::int16_t> ReadRecording(const std::string& rawPath);

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& output,
                const std::vector<std::string>& overrides = {});
    bool Answers();
    static void End(pid_t& pid, int signal, unsigned graceMs);

    Options FOptions;
    std::string FRuntime;
    std::string FSavedRuntime;
    bool FHadRuntime = false;
    pid_t FServer = -1;
    pid_t FRecorder = -1;
    std::string FError;
};
