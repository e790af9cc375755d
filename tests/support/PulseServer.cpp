/*
 * Runs a PulseAudio daemon as a child process in a throwaway runtime folder and leads ALSA's
 * default device to it. Start makes the folder, writes the daemon's and ALSA's configuration there
 * and hands over to Launch, which finds the unpacked binaries, spawns the daemon and polls until
 * pactl gets an answer. Launch works from FOptions and FRuntime, which Kill leaves in place, so
 * Restart in the base class can call it again. When Launch fails it calls Stop, with the reason
 * kept in FError.
 */
#include "tests/support/PulseServer.h"

#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// The first file under folder whose name begins with `stem` and ends with `end`, or nothing.
std::string FindUnder(const std::string& folder, std::string_view stem, std::string_view end) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test keeps `stem` and `end` from sharing characters of a short name. With an
        // empty `end` only the beginning counts.
        if (!it->is_directory() && name.size() >= stem.size() + end.size() &&
            name.starts_with(stem) && name.ends_with(end))
            return it->path().string();
    }
    return {};
}

} // namespace

// Done here and not in the base: once a base destructor runs, virtual calls no longer reach this
// class and FServer is gone.
PulseServer::~PulseServer() {
    StopRecording();
    Stop();
}

pid_t PulseServer::Spawn(const std::vector<std::string>& args, const std::string& output,
                         const std::vector<std::string>& overrides) {
    pid_t pid = SpawnProcess(args, overrides, output);
    if (pid <= 0)
        FError = "cannot start " + args[0] + ": " + std::strerror(errno);
    return pid;
}

// One round trip of a real client: pactl inherits XDG_RUNTIME_DIR, so it asks this server, and
// only exit status 0 counts as an answer. A pactl that hangs for 5 s is killed and counts as no
// answer yet; Launch then tries again until its deadline.
bool PulseServer::Answers() {
    pid_t pactl = Spawn({"pactl", "info"}, FRuntime + "/pactl.log");
    if (pactl <= 0)
        return false;
    int status = 0;
    if (!WaitForExit(pactl, 5000, status)) {
        End(pactl, SIGKILL, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PulseServer::Start(const Options& options) {
    // A server already running keeps its options; the new ones are ignored.
    if (Running())
        return true;
    FOptions = options;
    FError.clear();
    if (!MakeRuntime("pulse-test"))
        return false;
    // Launch sets XDG_CONFIG_HOME to this home, and the daemon looks for daemon.conf in the pulse
    // folder under it, so the file has to be there before the launch.
    std::filesystem::create_directories(FRuntime + "/home/pulse");
    // What plays on some channels stays on them: nothing spreads over the sink's others.
    if (!FOptions.stock)
        std::ofstream(FRuntime + "/home/pulse/daemon.conf")
            << "remixing-use-all-sink-channels = no\n";
    std::string alsaConfig;
    if (!WriteAlsaConfig(FRuntime + "/alsa", {},
                         FStageTypes + AlsaDefaultChain(FStages, "type pulse") +
                             "ctl.!default { type pulse }\n",
                         alsaConfig, FError)) {
        Stop();
        return false;
    }
    // Entered once here rather than in Launch: it stays in force through Kill, so a Restart needs
    // only the launch.
    FAlsa.Enter(alsaConfig);
    return Launch();
}

std::string PulseServer::ChannelMap() const {
    // The leading space matters, as the result is appended to the module's other arguments. A
    // count other than 1 or 4 gives stereo.
    switch (FOptions.sinkChannels) {
    case 1:
        return " channels=1 channel_map=mono";
    case 4:
        return " channels=4 channel_map=front-left,front-right,rear-left,rear-right";
    default:
        return " channels=2 channel_map=front-left,front-right";
    }
}

std::vector<std::string> PulseServer::PilotCommand(const std::string& wavePath) const {
    return {"paplay", "--device=" + FOptions.sinkName,
            "--channel-map=front-left,front-right,rear-left,rear-right", "--latency-msec=20",
            wavePath};
}

bool PulseServer::Launch() {
    // Debian's daemon, unpacked for the tests rather than installed: installed, it would take
    // over from a desktop's PipeWire.
    const std::string folder = LUMEKO_PULSEAUDIO_DIR;
    const std::string daemon = folder + "/usr/bin/pulseaudio";
    const std::string core = FindUnder(folder, "libpulsecore-", ".so");
    const std::string sink = FindUnder(folder, "module-null-sink.so", "");
    if (!fs::is_regular_file(daemon) || core.empty() || sink.empty()) {
        FError = "pulseaudio is not unpacked in " + folder + " (scripts/unpack-deb.sh does it)";
        Stop();
        return false;
    }
    // The server's home is private too, so servers of tests running side by side share nothing.
    // Stock: Debian's own default.pa, from the unpacked package, as a desktop's session runs it.
    std::vector<std::string> args = {daemon, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--log-target=stderr",
                                     "--dl-search-path=" + fs::path(sink).parent_path().string()};
    // Because of -n the daemon skips its default script, so its modules come from what is added
    // here.
    if (FOptions.stock) {
        args.push_back("--file=" + folder + "/etc/pulse/default.pa");
    } else {
        args.push_back("--load=module-native-protocol-unix auth-anonymous=1");
        // With the default options the arguments read "sink_name=test_sink rate=44100 channels=2
        // channel_map=front-left,front-right".
        args.push_back("--load=module-null-sink sink_name=" + FOptions.sinkName +
                       " rate=" + std::to_string(FOptions.sinkRate) + ChannelMap());
    }
    // With --daemonize=no the daemon does not fork away, so FServer is the process to signal and
    // wait for.
    FServer = Spawn(args, FRuntime + "/server.log",
                    {"HOME=" + FRuntime + "/home", "XDG_CONFIG_HOME=" + FRuntime + "/home",
                     // libpulsecore, and the modules' own library beside them (libprotocol-native)
                     "LD_LIBRARY_PATH=" + fs::path(core).parent_path().string() + ":" +
                         fs::path(sink).parent_path().string()});
    if (FServer <= 0) {
        Stop();
        return false;
    }

    auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.startTimeoutMs);
    for (;;) {
        int status = 0;
        if (WaitForExit(FServer, 0, status)) {
            // Already reaped: cleared so that Stop does not signal an id the system may have given
            // to another process. The log is read before Stop, which deletes it.
            FServer = -1;
            FError = "pulseaudio exited at start: " + Log();
            Stop();
            return false;
        }
        // The socket file spares running pactl too early, but proves nothing alone: after Kill the
        // old one may still lie there.
        if (std::filesystem::exists(FRuntime + "/pulse/native") && Answers())
            return true;
        // Tested after an attempt, so a slow pactl can overrun it: 15000 ms may become about 20 s.
        if (Clock::now() > deadline) {
            FError = "pulseaudio did not answer in time: " + Log();
            Stop();
            return false;
        }
        SleepMs(50);
    }
}

void PulseServer::Kill() {
    StopRecording();
    End(FServer, SIGKILL, 0);
}

void PulseServer::Stop() {
    StopRecording();
    // The daemon ends before its folder goes, since it keeps its socket and log there.
    End(FServer, SIGTERM, 5000);
    RemoveRuntime();
}

std::string PulseServer::Log() const {
    std::ifstream in(FRuntime + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}
