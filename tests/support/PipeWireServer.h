#pragma once
// A private PipeWire with a null sink, as a Debian 12 desktop runs it (pipewire, wireplumber,
// pipewire-pulse, a session bus for wireplumber), for tests on a machine without a sound card. ALSA
// reaches it through pipewire-alsa's plugin, unpacked into the build folder
// (scripts/fetch-pipewire-alsa.sh) rather than installed, because installing it removes PulseAudio
// and moves ALSA's default for the whole machine. Nothing outside the test is touched: the daemons
// get a runtime folder (mode 0700), home and configuration of their own, clients of this process
// reach them through XDG_RUNTIME_DIR and ALSA_CONFIG_PATH (set by Start, put back by Stop), and
// everything is ended by its process id.
//
//   PipeWireServer server;
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ASSERT_TRUE(server.StartRecording(dir + "/rec.raw", 11025, 1)) << server.Error();
//   ... play through ALSA's "default" ...
//   server.StopRecording();
//
// Needs the packages pipewire, wireplumber (wpctl), pipewire-pulse, pulseaudio-utils (parec,
// pactl) and dbus.
#include "tests/support/AlsaConfig.h"
#include "tests/support/SoundServer.h"

#include <string>
#include <sys/types.h>
#include <vector>

class PipeWireServer final : public SoundServer {
public:
    struct Options {
        std::string sinkName = "test_sink";
        unsigned sinkChannels = 2;       // 1: a mono sink (what mono plays are recorded from)
        unsigned clockRate = 0;          // the graph's rate; 0: PipeWire's own (48000)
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

    // The folder the plugin package was unpacked into (LUMEKO_PIPEWIRE_ALSA_DIR).
    static std::string PluginFolder();

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& output);
    bool Launch() override;
    bool SinkIsDefault();
    bool WriteConfiguration();

    Options FOptions;
    pid_t FBus = -1;
    pid_t FServer = -1;
    pid_t FSession = -1; // wireplumber
    pid_t FPulse = -1;   // pipewire-pulse, through which the sink is recorded
};
