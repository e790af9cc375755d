#include "tests/support/SoundServer.h"

#include "tests/support/Process.h"

#include <cerrno>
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

pid_t SoundServer::RecordMonitor(const std::string& sink, const std::string& rawPath, unsigned rate,
                                 unsigned channels, unsigned timeoutMs, std::string& error) {
    pid_t recorder = SpawnProcess({"parec", "-d", sink + ".monitor", "--format=s16le",
                                   "--rate=" + std::to_string(rate),
                                   "--channels=" + std::to_string(channels), "--latency-msec=10"},
                                  {}, rawPath);
    if (recorder <= 0) {
        error = std::string("cannot start parec: ") + std::strerror(errno);
        return -1;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::error_code ec;
        if (std::filesystem::file_size(rawPath, ec) > 0 && !ec)
            return recorder;
        int status = 0;
        if (WaitForExit(recorder, 0, status)) {
            error = "parec exited";
            return -1;
        }
        if (Clock::now() > deadline) {
            error = "no data from the monitor in time";
            EndProcess(recorder, SIGTERM, 3000);
            return -1;
        }
        SleepMs(20);
    }
}
