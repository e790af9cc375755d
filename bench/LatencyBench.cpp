// What the ALSA device adds to the mixer's own latency, through a real sound server: a private
// PulseAudio, and a private PipeWire behind pipewire-alsa as a Debian desktop has it, each with a
// null sink whose monitor is recorded so that the sink runs as it does when heard.
// The device is fed 8-bit mono 11025 Hz blocks without a gap for two seconds; then feeding stops
// and, the moment the last block has been taken in full, every byte written has left the queue,
// so what the device has not yet reported played is exactly the delay it holds. The blocks hold
// a steady level well above silence, so a drop-out, where the server ran out of what the device
// had handed it, shows in the recording as a stretch of silence.
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseServer.h"
#include <wavemix/platform/waveout/WaveOut.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kRate = 11025;
constexpr DWORD kBlock = 512;
constexpr int kBlocks = 4;
constexpr auto kFeed = std::chrono::seconds(2);
constexpr int kTrials = 5;
constexpr char kLevel = static_cast<char>(192); // half scale, 8-bit unsigned

// Stretches of a millisecond or more of silence inside the recorded sound (44100 Hz mono),
// less those between trials: each trial runs dry at its end before the next begins.
int Dropouts(const std::vector<std::int16_t>& recording, int trials) {
    constexpr std::int16_t kHeard = 8000; // the level is recorded near 16384
    constexpr std::size_t kMillisecond = 44;
    std::size_t first = 0;
    while (first < recording.size() && recording[first] < kHeard)
        ++first;
    std::size_t last = recording.size();
    while (last > first && recording[last - 1] < kHeard)
        --last;
    int gaps = 0;
    std::size_t quiet = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (recording[i] < kHeard) {
            ++quiet;
            continue;
        }
        if (quiet >= kMillisecond)
            ++gaps;
        quiet = 0;
    }
    return std::max(0, gaps - (trials - 1));
}

PCMWAVEFORMAT MonoU8() {
    PCMWAVEFORMAT format{};
    format.wf.wFormatTag = WAVE_FORMAT_PCM;
    format.wf.nChannels = 1;
    format.wf.nSamplesPerSec = kRate;
    format.wf.nAvgBytesPerSec = kRate;
    format.wf.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    return format;
}

DWORD Position(HWAVEOUT device) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof time);
    return time.u.cb;
}

// One trial: the delay in bytes at the moment the last block was taken, or -1.
double Trial(HWAVEOUT device, std::vector<WAVEHDR>& headers) {
    waveOutReset(device);
    DWORD written = 0;
    auto writeBlock = [&](WAVEHDR& header) {
        if (waveOutWrite(device, &header, WAVEHDR_SIZE) != MMSYSERR_NOERROR)
            return false;
        written += header.dwBufferLength;
        return true;
    };
    for (WAVEHDR& header : headers)
        if (!writeBlock(header))
            return -1;
    auto stop = std::chrono::steady_clock::now() + kFeed;
    while (std::chrono::steady_clock::now() < stop) {
        for (WAVEHDR& header : headers)
            if (WaveHeaderDone(&header) && !writeBlock(header))
                return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Every block taken: nothing of ours waits in the device's queue any more.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!std::all_of(headers.begin(), headers.end(),
                        [](const WAVEHDR& h) { return WaveHeaderDone(&h); })) {
        if (std::chrono::steady_clock::now() > giveUp)
            return -1;
        std::this_thread::yield();
    }
    // Both counted from the reset.
    return static_cast<double>(written) - static_cast<double>(Position(device));
}

// With the server just started (`started`: whether it did).
void AddedLatency(benchmark::State& state, SoundServer& server, bool started) {
    if (!started) {
        state.SkipWithError(("no " + std::string(server.Name()) + ": " + server.Error()).c_str());
        return;
    }
    const std::string raw = (std::filesystem::path(server.RuntimeDir()) / "monitor.raw").string();
    if (!server.StartRecording(raw)) {
        state.SkipWithError(("the sink's monitor does not run: " + server.Error()).c_str());
        return;
    }
    const char* previous = std::getenv("WAVEOUT_DRIVER");
    std::string saved = previous != nullptr ? previous : "";
    setenv("WAVEOUT_DRIVER", "alsa", 1);

    PCMWAVEFORMAT format = MonoU8();
    HWAVEOUT device = nullptr;
    MMRESULT opened = waveOutOpen(&device, 0, &format.wf, 0, 0, CALLBACK_NULL);
    std::vector<std::vector<char>> data(kBlocks, std::vector<char>(kBlock, kLevel));
    std::vector<WAVEHDR> headers(kBlocks);
    std::vector<double> delays;
    if (opened == MMSYSERR_NOERROR) {
        for (int i = 0; i < kBlocks; ++i) {
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = kBlock;
            waveOutPrepareHeader(device, &headers[i], WAVEHDR_SIZE);
        }
        for (auto _ : state) {
            for (int trial = 0; trial < kTrials; ++trial) {
                double delay = Trial(device, headers);
                if (delay >= 0)
                    delays.push_back(delay);
            }
        }
        waveOutReset(device);
        for (WAVEHDR& header : headers)
            waveOutUnprepareHeader(device, &header, WAVEHDR_SIZE);
        waveOutClose(device);
    }
    if (previous != nullptr)
        setenv("WAVEOUT_DRIVER", saved.c_str(), 1);
    else
        unsetenv("WAVEOUT_DRIVER");
    server.StopRecording();
    int dropouts = Dropouts(SoundServer::ReadRecording(raw), kTrials);
    server.Stop();
    if (opened != MMSYSERR_NOERROR || delays.empty()) {
        state.SkipWithError("the ALSA device did not play through the sound server");
        return;
    }
    std::sort(delays.begin(), delays.end());
    double median = delays[delays.size() / 2];
    state.counters["delay_ms"] = median * 1000.0 / kRate;
    state.counters["delay_max_ms"] = delays.back() * 1000.0 / kRate;
    state.counters["trials"] = static_cast<double>(delays.size());
    state.counters["dropouts"] = dropouts;
}
void BM_AlsaAddedLatency(benchmark::State& state) {
    PulseServer server;
    AddedLatency(state, server, server.Start());
}
BENCHMARK(BM_AlsaAddedLatency)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

// Needs pipewire-alsa unpacked into the build folder (scripts/fetch-pipewire-alsa.sh; `make
// bench` does it).
void BM_AlsaAddedLatency_PipeWire(benchmark::State& state) {
    PipeWireServer server;
    PipeWireServer::Options options;
    options.sinkChannels = 1; // as the device plays
    AddedLatency(state, server, server.Start(options));
}
BENCHMARK(BM_AlsaAddedLatency_PipeWire)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace
