/*
 * Holds what the test sound servers share: the private runtime folder, the environment that leads
 * clients to it, restarting, recording the sink's monitor and playing a pilot sound. A server
 * calls MakeRuntime before launching and RemoveRuntime after its process has ended. Recorders and
 * the pilot are child processes whose ids stay in FRecorders and FPilot until End stops them.
 * StartRecordings returns true only once each recorder has written data, and StopRecording ends
 * the pilot too.
 */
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
    // Half a sample at the end, from a recorder stopped mid-write, is dropped: 7 bytes give 3
    // samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto lo = static_cast<unsigned char>(bytes[2 * i]);
        auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Low byte first, whatever the host's order: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives
        // -1. The unsigned bytes keep a low byte of 0x80 from spreading its sign into the high
        // one.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

bool SoundServer::Restart() {
    if (Running())
        return true;
    // An empty FRuntime means never started or already stopped; only a killed server still has the
    // folder and environment that Launch needs.
    if (FRuntime.empty()) {
        FError = "no server to start again";
        return false;
    }
    FError.clear();
    return Launch();
}

bool SoundServer::MakeRuntime(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    // mkdtemp writes the folder's final name over the X's, so `pattern` holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        FError = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    FRuntime = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Tells an unset variable from an empty one, so that RemoveRuntime can unset it again.
    FHadRuntime = old != nullptr;
    FSavedRuntime = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
    return true;
}

void SoundServer::RemoveRuntime() {
    // Without this a second call would put the saved environment back over later changes.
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
    // An id of 0 or -1 would make kill() signal a whole group of processes.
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
    return StartRecordings({rawPath}, rate, channels, timeoutMs);
}

namespace {

// The sink's own channels in their order: a recorder left to choose a map for a channel count
// may take another one and mix the sink's channels into it.
std::string ChannelMap(unsigned channels) {
    switch (channels) {
    case 1:
        return "mono";
    case 4:
        return "front-left,front-right,rear-left,rear-right";
    default:
        return "front-left,front-right";
    }
}

} // namespace

bool SoundServer::StartRecordings(const std::vector<std::string>& rawPaths, unsigned rate,
                                  unsigned channels, unsigned timeoutMs) {
    StopRecording();
    for (const std::string& rawPath : rawPaths) {
        pid_t recorder = SpawnProcess(
            {"parec", "-d", SinkName() + ".monitor", "--format=s16le",
             "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
             "--channel-map=" + ChannelMap(channels), "--latency-msec=10"},
            {}, rawPath);
        if (recorder <= 0) {
            FError = std::string("cannot start parec: ") + std::strerror(errno);
            StopRecording();
            return false;
        }
        FRecorders.push_back(recorder);
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits for the files in turn under one shared deadline; `i` moves on only when its file has
    // data.
    for (std::size_t i = 0; i < rawPaths.size();) {
        std::error_code ec;
        // For a file not there yet file_size returns the largest value, which is > 0, so `ec` has
        // to be checked as well.
        if (std::filesystem::file_size(rawPaths[i], ec) > 0 && !ec) {
            ++i;
            continue;
        }
        int status = 0;
        if (WaitForExit(FRecorders[i], 0, status)) {
            // Reaped by WaitForExit, so StopRecording must skip it while it ends the others.
            FRecorders[i] = -1;
            FError = "parec exited";
            StopRecording();
            return false;
        }
        if (Clock::now() > deadline) {
            FError = "no data from the monitor in time";
            StopRecording();
            return false;
        }
        SleepMs(20);
    }
    RecordingStarted();
    return true;
}

void SoundServer::StopRecording() {
    // Called while the recorders still run, and also after a start that failed partway, when
    // RecordingStarted was not called.
    if (!FRecorders.empty())
        RecordingStopped();
    StopPilot();
    for (pid_t& recorder : FRecorders)
        End(recorder, SIGTERM, 3000);
    FRecorders.clear();
}

bool SoundServer::StartPilot(const std::string& wavePath) {
    StopPilot();
    // Its log goes into the runtime folder, so the server has to be started first.
    FPilot = SpawnProcess(PilotCommand(wavePath), {}, FRuntime + "/pilot.log");
    if (FPilot <= 0) {
        FError = std::string("cannot start the pilot: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void SoundServer::StopPilot() {
    End(FPilot, SIGTERM, 3000);
}
