#include "tests/support/PipeWireServer.h"

#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
                     {"HOME=" + runtime_ + "/home", "XDG_CONFIG_HOME=" + runtime_ + "/config",
                      "XDG_STATE_HOME=" + runtime_ + "/home",
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_ + "/bus"},
                     output);
    if (pid <= 0)
        error_ = "cannot start " + args[0] + ": " + std::strerror(errno);
    return pid;
}

void PipeWireServer::End(pid_t& pid, int signal, unsigned graceMs) {
    if (pid <= 0)
        return;
    EndProcess(pid, signal, graceMs);
    pid = -1;
}

bool PipeWireServer::WriteConfiguration() {
    const fs::path pieces = fs::path(runtime_) / "config/pipewire/pipewire.conf.d";
    std::error_code ec;
    fs::create_directories(pieces, ec);
    fs::create_directories(fs::path(runtime_) / "home", ec);
    std::ofstream(pieces / "50-null-sink.conf")
        << "context.objects = [ { factory = adapter args = {\n"
           "  factory.name = support.null-audio-sink node.name = \""
        << options_.sinkName
        << "\"\n"
           "  media.class = \"Audio/Sink\" audio.position = [ "
        << (options_.sinkChannels == 1 ? "MONO" : "FL FR")
        << " ]\n"
           "  monitor.channel-volumes = true object.linger = true } } ]\n";
    if (options_.clockRate != 0)
        std::ofstream(pieces / "40-rate.conf")
            << "context.properties = { default.clock.rate = " << options_.clockRate
            << " default.clock.allowed-rates = [ " << options_.clockRate << " ] }\n";

    const std::string folder = PluginFolder();
    const std::string pcm = FindPlugin(folder, "libasound_module_pcm_pipewire.so");
    const std::string ctl = FindPlugin(folder, "libasound_module_ctl_pipewire.so");
    const std::string named = FindPlugin(folder, "50-pipewire.conf");
    if (pcm.empty() || ctl.empty() || named.empty()) {
        error_ = "pipewire-alsa is not unpacked in " + folder +
                 " (scripts/fetch-pipewire-alsa.sh does it)";
        return false;
    }
    std::string path;
    if (!WriteAlsaConfig(runtime_ + "/alsa", {named},
                         "pcm_type.pipewire { lib \"" + pcm + "\" }\n" +
                             "ctl_type.pipewire { lib \"" + ctl + "\" }\n" +
                             "pcm.!default { type pipewire playback_node \"-1\" "
                             "capture_node \"-1\" }\n"
                             "ctl.!default { type pipewire }\n",
                         path, error_))
        return false;
    alsa_.Enter(path);
    return true;
}

bool PipeWireServer::Start(const Options& options) {
    if (Running())
        return true;
    options_ = options;
    error_.clear();
    char pattern[] = "/tmp/pipewire-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) { // mode 0700, as the daemons want it
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    runtime_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = old != nullptr;
    savedRuntime_ = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // Clients find the daemon in XDG_RUNTIME_DIR alone.
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PIPEWIRE_REMOTE");
    if (!WriteConfiguration()) {
        Stop();
        return false;
    }

    bus_ = Spawn({"dbus-daemon", "--session", "--address=unix:path=" + runtime_ + "/bus",
                  "--nofork", "--nopidfile"},
                 runtime_ + "/bus.log");
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.startTimeoutMs);
    while (bus_ > 0 && !fs::exists(runtime_ + "/bus")) {
        if (Clock::now() > deadline) {
            error_ = "the session bus did not start";
            break;
        }
        SleepMs(20);
    }
    if (bus_ <= 0 || !fs::exists(runtime_ + "/bus")) {
        Stop();
        return false;
    }
    return Launch();
}

bool PipeWireServer::Restart() {
    if (Running())
        return true;
    if (runtime_.empty()) {
        error_ = "no server to start again";
        return false;
    }
    error_.clear();
    return Launch();
}

bool PipeWireServer::SinkIsDefault() {
    std::string out;
    return RunCommand({"wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"}, &out, 5000) == 0 &&
           out.find("node.name = \"" + options_.sinkName + "\"") != std::string::npos;
}

bool PipeWireServer::Launch() {
    server_ = Spawn({"pipewire"}, runtime_ + "/pipewire.log");
    if (server_ > 0)
        session_ = Spawn({"wireplumber"}, runtime_ + "/wireplumber.log");
    if (session_ > 0)
        pulse_ = Spawn({"pipewire-pulse"}, runtime_ + "/pipewire-pulse.log");
    if (server_ <= 0 || session_ <= 0 || pulse_ <= 0) {
        Stop();
        return false;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.startTimeoutMs);
    for (;;) {
        int status = 0;
        if (WaitForExit(server_, 0, status) || WaitForExit(session_, 0, status) ||
            WaitForExit(pulse_, 0, status)) {
            error_ = "a daemon exited at start: " + Log();
            Stop();
            return false;
        }
        if (SinkIsDefault() && fs::exists(runtime_ + "/pulse/native") &&
            RunCommand({"pactl", "info"}, nullptr, 5000) == 0)
            return true;
        if (Clock::now() > deadline) {
            error_ = "the null sink did not become the default in time: " + Log();
            Stop();
            return false;
        }
        SleepMs(50);
    }
}

void PipeWireServer::Kill() {
    StopRecording();
    End(server_, SIGKILL, 0);
    End(session_, SIGKILL, 0);
    End(pulse_, SIGKILL, 0);
}

void PipeWireServer::Stop() {
    StopRecording();
    End(pulse_, SIGTERM, 5000);
    End(session_, SIGTERM, 5000);
    End(server_, SIGTERM, 5000);
    End(bus_, SIGTERM, 5000);
    if (!runtime_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
        runtime_.clear();
        if (hadRuntime_)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        alsa_.Leave();
    }
}

std::string PipeWireServer::Log() const {
    std::string log;
    for (const char* name : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log"}) {
        std::ifstream in(runtime_ + "/" + name);
        log += std::string(name) + ":\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return log;
}

bool PipeWireServer::StartRecording(const std::string& rawPath, unsigned rate, unsigned channels,
                                    unsigned timeoutMs) {
    StopRecording();
    // Through pipewire-pulse, which keeps what it records in a buffer of its own: pw-record
    // takes each cycle of the graph on its main loop and, on a busy machine, misses some.
    recorder_ = RecordMonitor(options_.sinkName, rawPath, rate, channels, timeoutMs, error_);
    return recorder_ > 0;
}

void PipeWireServer::StopRecording() {
    End(recorder_, SIGTERM, 3000);
}
