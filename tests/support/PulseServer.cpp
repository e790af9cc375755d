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
        error_ = "cannot start " + args[0] + ": " + std::strerror(errno);
    return pid;
}

void PulseServer::End(pid_t& pid, int signal, unsigned graceMs) {
    if (pid <= 0)
        return;
    EndProcess(pid, signal, graceMs);
    pid = -1;
}

bool PulseServer::Answers() {
    pid_t pactl = Spawn({"pactl", "info"}, runtime_ + "/pactl.log");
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
    options_ = options;
    error_.clear();
    char pattern[] = "/tmp/pulse-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) { // mode 0700, as the server wants it
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    runtime_ = pattern;
    std::filesystem::create_directory(runtime_ + "/home");

    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = old != nullptr;
    savedRuntime_ = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    std::string alsaConfig;
    if (!WriteAlsaConfig(runtime_ + "/alsa", {},
                         "pcm.!default { type pulse }\nctl.!default { type pulse }\n", alsaConfig,
                         error_)) {
        Stop();
        return false;
    }
    alsa_.Enter(alsaConfig);
    return Launch();
}

bool PulseServer::Restart() {
    if (Running())
        return true;
    if (runtime_.empty()) {
        error_ = "no server to start again";
        return false;
    }
    error_.clear();
    return Launch();
}

bool PulseServer::Launch() {
    // The server's home is private too, so servers of tests running side by side share nothing.
    server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--log-target=stderr", "--load=module-native-protocol-unix auth-anonymous=1",
                     "--load=module-null-sink sink_name=" + options_.sinkName +
                         " rate=" + std::to_string(options_.sinkRate)},
                    runtime_ + "/server.log",
                    {"HOME=" + runtime_ + "/home", "XDG_CONFIG_HOME=" + runtime_ + "/home"});
    if (server_ <= 0) {
        Stop();
        return false;
    }

    auto deadline = Clock::now() + std::chrono::milliseconds(options_.startTimeoutMs);
    for (;;) {
        int status = 0;
        if (WaitForExit(server_, 0, status)) {
            server_ = -1;
            error_ = "pulseaudio exited at start: " + Log();
            Stop();
            return false;
        }
        if (std::filesystem::exists(runtime_ + "/pulse/native") && Answers())
            return true;
        if (Clock::now() > deadline) {
            error_ = "pulseaudio did not answer in time: " + Log();
            Stop();
            return false;
        }
        SleepMs(50);
    }
}

void PulseServer::Kill() {
    StopRecording();
    End(server_, SIGKILL, 0);
}

void PulseServer::Stop() {
    StopRecording();
    End(server_, SIGTERM, 5000);
    if (!runtime_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
        runtime_.clear();
        if (hadRuntime_)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        alsa_.Leave();
    }
}

std::string PulseServer::Log() const {
    std::ifstream in(runtime_ + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool PulseServer::StartRecording(const std::string& rawPath, unsigned rate, unsigned channels,
                                 unsigned timeoutMs) {
    StopRecording();
    recorder_ = RecordMonitor(options_.sinkName, rawPath, rate, channels, timeoutMs, error_);
    return recorder_ > 0;
}

void PulseServer::StopRecording() {
    End(recorder_, SIGTERM, 3000);
}
