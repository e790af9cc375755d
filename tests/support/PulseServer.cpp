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

void PulseServer::End(pid_t& pid, int signal, unsigned graceMs) {
    if (pid <= 0)
        return;
    EndProcess(pid, signal, graceMs);
    pid = -1;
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
    char pattern[] = "/tmp/pulse-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) { // mode 0700, as the server wants it
        FError = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    FRuntime = pattern;
    std::filesystem::create_directory(FRuntime + "/home");

    const char* old = std::getenv("XDG_RUNTIME_DIR");
    FHadRuntime = old != nullptr;
    FSavedRuntime = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
    std::string alsaConfig;
    if (!WriteAlsaConfig(FRuntime + "/alsa", {},
                         "pcm.!default { type pulse }\nctl.!default { type pulse }\n", alsaConfig,
                         FError)) {
        Stop();
        return false;
    }
    FAlsa.Enter(alsaConfig);
    return Launch();
}

bool PulseServer::Restart() {
    if (Running())
        return true;
    if (FRuntime.empty()) {
        FError = "no server to start again";
        return false;
    }
    FError.clear();
    return Launch();
}

bool PulseServer::Launch() {
    // The server's home is private too, so servers of tests running side by side share nothing.
    FServer = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--log-target=stderr", "--load=module-native-protocol-unix auth-anonymous=1",
                     "--load=module-null-sink sink_name=" + FOptions.sinkName +
                         " rate=" + std::to_string(FOptions.sinkRate)},
                    FRuntime + "/server.log",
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
    if (!FRuntime.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FRuntime, ignored);
        FRuntime.clear();
        if (FHadRuntime)
            ::setenv("XDG_RUNTIME_DIR", FSavedRuntime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        FAlsa.Leave();
    }
}

std::string PulseServer::Log() const {
    std::ifstream in(FRuntime + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool PulseServer::StartRecording(const std::string& rawPath, unsigned rate, unsigned channels,
                                 unsigned timeoutMs) {
    StopRecording();
    FRecorder = RecordMonitor(FOptions.sinkName, rawPath, rate, channels, timeoutMs, FError);
    return FRecorder > 0;
}

void PulseServer::StopRecording() {
    End(FRecorder, SIGTERM, 3000);
}
