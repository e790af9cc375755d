#pragma once
// A private PipeWire with a null sink, as a Debian 12 desktop runs it (pipewire, wireplumber,
// pipewire-pulse, a session bus for wireplumber), for tests on a machine without a sound card. ALSA
// reaches it through pipewire-alsa's plugin, unpacked into the build folder
// (scripts/unpack-deb.sh) rather than installed, because installing it removes PulseAudio
// and moves ALSA's default for the whole machine; pipewire-pulse's configuration is unpacked
// beside it, because installed it starts for every user in place of a desktop's PulseAudio. Nothing
// outside the test is touched: the daemons get a runtime folder (mode 0700), home and configuration
// of their own, clients of this process reach them through XDG_RUNTIME_DIR and ALSA_CONFIG_PATH
// (set by Start, put back by Stop), and everything is ended by its process id.
//
//   PipeWireServer server;
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ASSERT_TRUE(server.StartRecording(dir + "/rec.raw", 11025, 1)) << server.Error();
//   ... play through ALSA's "default" ...
//   server.StopRecording();
//
// Needs the packages pipewire, wireplumber (wpctl), pulseaudio-utils (parec, pactl) and dbus.
#include "tests/support/AlsaConfig.h"
#include "tests/support/SoundServer.h"

#include <string>
#include <sys/types.h>
#include <vector>

class PipeWireServer : public SoundServer {
public:
    struct Options {
        std::string sinkName = "test_sink";
        // 1: a mono sink (what mono plays are recorded from); 4: FL FR RL RR, the rear ones
        // free for a pilot beside a stereo play
        unsigned sinkChannels = 2;
        unsigned clockRate = 0; // the graph's rate; 0: PipeWire's own (48000)
        // The graph's cycle in frames, forced as a user does against crackling
        // (clock.force-quantum in the settings metadata); 0: what the clients ask for.
        unsigned forceQuantum = 0;
        unsigned startTimeoutMs = 15000; // until the sink is the default one
    };

    PipeWireServer() = default;
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    bool Start(const Options& options);
    bool Start() override { return Start(Options()); }
    void Stop() override;
    // Ends the daemons with SIGKILL; the session bus stays.
    void Kill() override;

    bool Running() const override { return FServer > 0; }
    const std::string& SinkName() const override { return FOptions.sinkName; }
    std::string Log() const override;
    const char* Name() const override { return "PipeWire"; }
    // Also the client settings of the daemons' configuration (no upmix), read by PipeWire's
    // ALSA plugin inside the client.
    std::vector<std::string> ClientEnvironment() const override {
        return {"XDG_RUNTIME_DIR=" + FRuntime, "XDG_CONFIG_HOME=" + FRuntime + "/config"};
    }
    unsigned SinkRate() const override {
        return FOptions.clockRate != 0 ? FOptions.clockRate : 48000;
    }
    // The forced quantum; unforced, the one the graph ran at most through the last recording
    // (the clients' latency requests set it, and it moves as they come and go).
    unsigned CycleFrames() const override;

    // The folder the plugin package was unpacked into (LUMEKO_PIPEWIRE_ALSA_DIR).
    static std::string PluginFolder();

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& output);
    bool Launch() override;
    std::vector<std::string> PilotCommand(const std::string& wavePath) const override;
    // Whether `command` succeeds with `expect` in its output.
    bool Answers(const std::vector<std::string>& command, const std::string& expect);
    bool WriteConfiguration();
    void RecordingStarted() override;
    void RecordingStopped() override;

    Options FOptions;
    pid_t FBus = -1;
    pid_t FServer = -1;
    pid_t FSession = -1;   // wireplumber
    pid_t FPulse = -1;     // pipewire-pulse, through which the sink is recorded
    pid_t FProfiler = -1;  // pw-profiler while a recording runs: the graph's cycles
    unsigned FQuantum = 0; // the graph's cycle through the last recording; 0: not seen
};
