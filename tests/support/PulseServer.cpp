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
#include <sys/wait.h>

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
    if (Running())
        return true;
    FOptions = options;
    FError.clear();
    if (!MakeRuntime("pulse-test"))
        return false;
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
    FAlsa.Enter(alsaConfig);
    return Launch();
}

std::string PulseServer::ChannelMap() const {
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
    // The server's home is private too, so servers of tests running side by side share nothing.
    std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                     "--log-target=stderr"};
    if (!FOptions.stock) {
        args.insert(args.begin() + 1, "-n");
        args.push_back("--load=module-native-protocol-unix auth-anonymous=1");
        args.push_back("--load=module-null-sink sink_name=" + FOptions.sinkName +
                       " rate=" + std::to_string(FOptions.sinkRate) + ChannelMap());
    }
    FServer = Spawn(args, FRuntime + "/server.log",
                    {"HOME=" + FRuntime + "/home", "XDG_CONFIG_HOME=" + FRuntime + "/home"});
    if (FServer <= 0) {
        Stop();
        return false;
    }

    auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.startTimeoutMs);
    for (;;) {
        int status = 0;
        if (WaitForExit(FServer, 0, status)) {
            FServer = -1;
            FError = "pulseaudio exited at start: " + Log();
            Stop();
            return false;
        }
        if (std::filesystem::exists(FRuntime + "/pulse/native") && Answers())
            return true;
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
    End(FServer, SIGTERM, 5000);
    RemoveRuntime();
}

std::string PulseServer::Log() const {
    std::ifstream in(FRuntime + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}
