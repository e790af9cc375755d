#include "tests/support/SoundServer.h"

#include "tests/support/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

std::vector<std::int16_t> SoundServer::ReadRecording(const std::string& rawPath) {
    std::ifstream in(rawPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto lo = static_cast<unsigned char>(bytes[2 * i]);
        auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

bool SoundServer::Restart() {
    if (Running())
        return true;
    if (FRuntime.empty()) {
        FError = "no server to start again";
        return false;
    }
    FError.clear();
    return Launch();
}

bool SoundServer::MakeRuntime(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        FError = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    FRuntime = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    FHadRuntime = old != nullptr;
    FSavedRuntime = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
    return true;
}

void SoundServer::RemoveRuntime() {
    if (FRuntime.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(FRuntime, ignored);
    FRuntime.clear();
    if (FHadRuntime)
        ::setenv("XDG_RUNTIME_DIR", FSavedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    FAlsa.Leave();
}

void SoundServer::End(pid_t& pid, int signal, unsigned graceMs) {
    if (pid <= 0)
        return;
    EndProcess(pid, signal, graceMs);
    pid = -1;
}

// parec on the sink's monitor, through the server's PulseAudio protocol (PipeWire's too: it
// keeps what it records in a buffer of its own, where pw-record takes each cycle of the graph
// on its main loop and, on a busy machine, misses some).
bool SoundServer::StartRecording(const std::string& rawPath, unsigned rate, unsigned channels,
                                 unsigned timeoutMs) {
    StopRecording();
    pid_t recorder = SpawnProcess({"parec", "-d", SinkName() + ".monitor", "--format=s16le",
                                   "--rate=" + std::to_string(rate),
                                   "--channels=" + std::to_string(channels), "--latency-msec=10"},
                                  {}, rawPath);
    if (recorder <= 0) {
        FError = std::string("cannot start parec: ") + std::strerror(errno);
        return false;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::error_code ec;
        if (std::filesystem::file_size(rawPath, ec) > 0 && !ec) {
            FRecorder = recorder;
            return true;
        }
        int status = 0;
        if (WaitForExit(recorder, 0, status)) {
            FError = "parec exited";
            return false;
        }
        if (Clock::now() > deadline) {
            FError = "no data from the monitor in time";
            EndProcess(recorder, SIGTERM, 3000);
            return false;
        }
        SleepMs(20);
    }
}

void SoundServer::StopRecording() {
    End(FRecorder, SIGTERM, 3000);
}
