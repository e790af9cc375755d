#include "tests/support/PipeWireServer.h"

#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// A file of the package, wherever it put it for this machine's architecture (the links it
// makes point into the system, where it is not installed).
std::string FindPlugin(const std::string& folder, const char* name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name && it->is_regular_file() && !it->is_symlink())
            return it->path().string();
    return {};
}

} // namespace

PipeWireServer::~PipeWireServer() {
    Stop();
}

std::string PipeWireServer::PluginFolder() {
    return LUMEKO_PIPEWIRE_ALSA_DIR;
}

pid_t PipeWireServer::Spawn(const std::vector<std::string>& args, const std::string& output) {
    // The daemons read a configuration of their own (the null sink) and keep their state in a
    // home of their own; wireplumber needs the session bus.
    pid_t pid =
        SpawnProcess(args,
                     {"HOME=" + FRuntime + "/home", "XDG_CONFIG_HOME=" + FRuntime + "/config",
                      "XDG_STATE_HOME=" + FRuntime + "/home",
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + FRuntime + "/bus"},
                     output);
    if (pid <= 0)
        FError = "cannot start " + args[0] + ": " + std::strerror(errno);
    return pid;
}

bool PipeWireServer::WriteConfiguration() {
    const fs::path pieces = fs::path(FRuntime) / "config/pipewire/pipewire.conf.d";
    std::error_code ec;
    fs::create_directories(pieces, ec);
    fs::create_directories(fs::path(FRuntime) / "home", ec);
    std::ofstream(pieces / "50-null-sink.conf")
        << "context.objects = [ { factory = adapter args = {\n"
           "  factory.name = support.null-audio-sink node.name = \""
        << FOptions.sinkName
        << "\"\n"
           "  media.class = \"Audio/Sink\" audio.position = [ "
        << (FOptions.sinkChannels == 1   ? "MONO"
            : FOptions.sinkChannels == 4 ? "FL FR RL RR"
                                         : "FL FR")
        << " ]\n"
           "  monitor.channel-volumes = true object.linger = true } } ]\n";
    // WirePlumber's Bluetooth monitor needs logind, which a container or a fresh root lacks
    // (no /run/systemd/{seats,sessions,users}): without this it exits at start there.
    const fs::path lua = fs::path(FRuntime) / "config/wireplumber/bluetooth.lua.d";
    fs::create_directories(lua, ec);
    std::ofstream(lua / "80-no-bluez.lua") << "bluez_monitor.enabled = false\n";
    // No client spreads its channels over the sink's others: the pilot keeps the rear ones
    // to itself.
    const char* const noUpmix = "stream.properties = { channelmix.upmix = false }\n";
    // PipeWire's PulseAudio server reads its configuration by name, here from the unpacked
    // package: installed, pipewire-pulse would start for every user's session in place of a
    // desktop's PulseAudio.
    const fs::path pulse =
        fs::path(LUMEKO_PIPEWIRE_PULSE_DIR) / "usr/share/pipewire/pipewire-pulse.conf";
    fs::copy_file(pulse, fs::path(FRuntime) / "config/pipewire/pipewire-pulse.conf",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
        FError = "pipewire-pulse is not unpacked in " LUMEKO_PIPEWIRE_PULSE_DIR
                 " (scripts/unpack-deb.sh does it)";
        return false;
    }
    for (const char* client : {"client.conf.d", "client-rt.conf.d", "pipewire-pulse.conf.d"}) {
        const fs::path folder = fs::path(FRuntime) / "config/pipewire" / client;
        fs::create_directories(folder, ec);
        std::ofstream(folder / "50-no-upmix.conf") << noUpmix;
    }
    if (FOptions.clockRate != 0)
        std::ofstream(pieces / "40-rate.conf")
            << "context.properties = { default.clock.rate = " << FOptions.clockRate
            << " default.clock.allowed-rates = [ " << FOptions.clockRate << " ] }\n";

    const std::string folder = PluginFolder();
    const std::string pcm = FindPlugin(folder, "libasound_module_pcm_pipewire.so");
    const std::string ctl = FindPlugin(folder, "libasound_module_ctl_pipewire.so");
    const std::string named = FindPlugin(folder, "50-pipewire.conf");
    if (pcm.empty() || ctl.empty() || named.empty()) {
        FError = "pipewire-alsa is not unpacked in " + folder + " (scripts/unpack-deb.sh does it)";
        return false;
    }
    std::string path;
    if (!WriteAlsaConfig(FRuntime + "/alsa", {named},
                         "pcm_type.pipewire { lib \"" + pcm + "\" }\n" +
                             "ctl_type.pipewire { lib \"" + ctl + "\" }\n" + FStageTypes +
                             AlsaDefaultChain(FStages, "type pipewire playback_node \"-1\" "
                                                       "capture_node \"-1\"") +
                             "ctl.!default { type pipewire }\n",
                         path, FError))
        return false;
    FAlsa.Enter(path);
    return true;
}

bool PipeWireServer::Start(const Options& options) {
    if (Running())
        return true;
    FOptions = options;
    FError.clear();
    if (!MakeRuntime("pipewire-test"))
        return false;
    // Clients find the daemon in XDG_RUNTIME_DIR alone.
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PIPEWIRE_REMOTE");
    if (!WriteConfiguration()) {
        Stop();
        return false;
    }

    FBus = Spawn({"dbus-daemon", "--session", "--address=unix:path=" + FRuntime + "/bus",
                  "--nofork", "--nopidfile"},
                 FRuntime + "/bus.log");
    auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.startTimeoutMs);
    while (FBus > 0 && !fs::exists(FRuntime + "/bus")) {
        if (Clock::now() > deadline) {
            FError = "the session bus did not start";
            break;
        }
        SleepMs(20);
    }
    if (FBus <= 0 || !fs::exists(FRuntime + "/bus")) {
        Stop();
        return false;
    }
    return Launch();
}

bool PipeWireServer::Answers(const std::vector<std::string>& command, const std::string& expect) {
    std::string out;
    return RunCommand(command, &out, 5000) == 0 &&
           (expect.empty() || out.find(expect) != std::string::npos);
}

// Each daemon starts once the one it talks to answers: wireplumber and pipewire-pulse started
// beside a pipewire still setting up find no server and exit.
bool PipeWireServer::Launch() {
    struct Step {
        pid_t* pid;
        std::vector<std::string> args;
        const char* log;
        std::string socket;             // made by it before it answers (in the runtime folder)
        std::vector<std::string> ready; // the command that answers once it is up
        std::string expect;             // in that command's output
    };
    // pactl is asked only once pipewire-pulse has made its socket: a PulseAudio client makes
    // the folder of that socket itself, and pipewire-pulse then refuses to start.
    const Step steps[] = {
        {&FServer, {"pipewire"}, "pipewire.log", "pipewire-0", {"pw-cli", "info", "0"}, ""},
        {&FSession,
         {"wireplumber"},
         "wireplumber.log",
         "",
         {"wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"},
         "node.name = \"" + FOptions.sinkName + "\""},
        {&FPulse,
         {"pipewire", "-c", "pipewire-pulse.conf"},
         "pipewire-pulse.log",
         "pulse/native",
         {"pactl", "info"},
         ""},
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.startTimeoutMs);
    for (const Step& step : steps) {
        *step.pid = Spawn(step.args, FRuntime + "/" + step.log);
        if (*step.pid <= 0) {
            Stop();
            return false;
        }
        for (;;) {
            int status = 0;
            for (pid_t* pid : {&FServer, &FSession, &FPulse})
                if (*pid > 0 && WaitForExit(*pid, 0, status)) {
                    *pid = -1;
                    FError = "a daemon exited at start (" + std::to_string(status) + "), while " +
                             step.args[0] + " started: " + Log();
                    Stop();
                    return false;
                }
            if ((step.socket.empty() || fs::exists(FRuntime + "/" + step.socket)) &&
                Answers(step.ready, step.expect))
                break;
            if (Clock::now() > deadline) {
                FError = step.args[0] + " did not answer " + step.ready[0] + " in time: " + Log();
                Stop();
                return false;
            }
            SleepMs(50);
        }
    }
    if (FOptions.forceQuantum != 0 &&
        !Answers({"pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                  std::to_string(FOptions.forceQuantum)},
                 "")) {
        FError = "pw-metadata did not set the graph's quantum: " + Log();
        Stop();
        return false;
    }
    return true;
}

// PipeWire 0.3.65 tells a graph's running quantum only to its profiler's listeners (pw-top has
// no batch mode yet; the settings metadata holds the default, not the running value). The
// profiler's log has a line a cycle, its fourth field the driver's cycle in microseconds.
void PipeWireServer::RecordingStarted() {
    FQuantum = 0;
    std::error_code ec;
    fs::remove(FRuntime + "/profiler.log", ec);
    FProfiler = SpawnProcess({"pw-profiler", "-o", FRuntime + "/profiler.log"}, {},
                             FRuntime + "/profiler.out");
}

void PipeWireServer::RecordingStopped() {
    if (FProfiler <= 0)
        return;
    End(FProfiler, SIGINT, 3000); // it writes out what it holds on SIGINT
    std::map<unsigned, unsigned> cycles;
    std::ifstream log(FRuntime + "/profiler.log");
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        long long field = 0, micros = 0;
        for (int i = 0; i < 4 && fields >> field; ++i)
            micros = field;
        if (fields && micros > 0)
            ++cycles[static_cast<unsigned>(
                std::llround(static_cast<double>(micros) * SinkRate() / 1e6))];
    }
    unsigned most = 0;
    for (const auto& [frames, count] : cycles)
        if (count > most) {
            most = count;
            FQuantum = frames;
        }
}

unsigned PipeWireServer::CycleFrames() const {
    if (FOptions.forceQuantum != 0)
        return FOptions.forceQuantum;
    // Not seen (no recording yet): what the recorders' latency requests make of it, 256 frames
    // at 48 kHz.
    return FQuantum != 0 ? FQuantum : 256 * SinkRate() / 48000;
}

std::vector<std::string> PipeWireServer::PilotCommand(const std::string& wavePath) const {
    return {"env",           "XDG_CONFIG_HOME=" + FRuntime + "/config",
            "pw-cat",        "--playback",
            "--target",      FOptions.sinkName,
            "--channels",    "4",
            "--channel-map", "FL,FR,RL,RR",
            wavePath};
}

void PipeWireServer::Kill() {
    StopRecording();
    End(FServer, SIGKILL, 0);
    End(FSession, SIGKILL, 0);
    End(FPulse, SIGKILL, 0);
}

void PipeWireServer::Stop() {
    StopRecording();
    End(FPulse, SIGTERM, 5000);
    End(FSession, SIGTERM, 5000);
    End(FServer, SIGTERM, 5000);
    End(FBus, SIGTERM, 5000);
    RemoveRuntime();
}

std::string PipeWireServer::Log() const {
    std::string log;
    for (const char* name : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log"}) {
        std::ifstream in(FRuntime + "/" + name);
        log += std::string(name) + ":\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return log;
}
