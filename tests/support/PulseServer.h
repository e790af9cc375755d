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
// and ALSA_CONFIG_PATH (a configuration of its own that sends ALSA's "default" to this server)
// from this process while the server runs; Environment() gives the first as "NAME=value".
// Needs Debian's pulseaudio unpacked into the build folder (the fixture "pulseaudio" of
// tests/support/CMakeLists.txt; installed, it would take over from a desktop's PipeWire) and
// the packages pulseaudio-utils (parec, pactl) and libasound2-plugins.
#include "tests/support/AlsaConfig.h"
#include "tests/support/SoundServer.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class PulseServer : public SoundServer {
public:
    struct Options {
        std::string sinkName = "test_sink";
        unsigned sinkRate = 44100;
        // As a desktop starts it: Debian's own default.pa (its automatic null sink, "auto_null",
        // stereo at 44100 Hz, suspended when idle), no sink of the test's; the sink options
        // above are then not used.
        bool stock = false;
        unsigned sinkChannels = 2;       // 1: mono; 4: front and rear pairs (StartPilot)
        unsigned startTimeoutMs = 15000; // until the server answers pactl
    };

    PulseServer() = default;
    ~PulseServer() override; // stops the recording and the server when still running
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until it answers. False, with Error() saying why, otherwise.
    bool Start(const Options& options);
    bool Start() override { return Start(Options()); }
    // Ends the server (SIGTERM, then SIGKILL after 5 s), waits for it, removes its folder and
    // puts XDG_RUNTIME_DIR and ALSA_CONFIG_PATH back as they were.
    void Stop() override;
    // Ends the server at once with SIGKILL, as a crash would, and waits for it. The folder and
    // the environment stay until Stop() or destruction.
    void Kill() override;

    bool Running() const override { return FServer > 0; }
    pid_t Pid() const { return FServer; }
    const std::string& SinkName() const override {
        static const std::string automatic = "auto_null";
        return FOptions.stock ? automatic : FOptions.sinkName;
    }
    std::string Environment() const { return "XDG_RUNTIME_DIR=" + FRuntime; }
    // The server's own log (stderr), for failure messages.
    std::string Log() const override;
    const char* Name() const override { return "PulseAudio"; }
    unsigned SinkRate() const override { return FOptions.stock ? 44100 : FOptions.sinkRate; }
    unsigned CycleFrames() const override { return 0; }
    unsigned MonitorMissesStartMs() const override { return 20; }

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& output,
                const std::vector<std::string>& overrides = {});
    bool Answers();
    std::string ChannelMap() const; // module-null-sink's arguments for the sink's channels
    bool Launch() override;
    std::vector<std::string> PilotCommand(const std::string& wavePath) const override;

    Options FOptions;
    pid_t FServer = -1;
};
