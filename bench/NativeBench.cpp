// The native PipeWire device beside the ALSA paths, through private servers with a null sink
// whose monitor is recorded (so that the sink runs as it does when heard):
// - BM_PipeWireAddedLatency*: what the device adds between a write and the moment the block is
//   heard (its done notice, which comes once the graph has played it, less the block's own
//   length), idle, with every CPU busy and with the graph forced to a 1024-frame cycle, also
//   onto a stream that rested; and the drop-outs the recording shows in two seconds of steady
//   play per trial.
// - BM_ClientCpu10s_*: the client's CPU time for 10 s of steady play (8-bit mono 11025 Hz in
//   blocks of 2048, as the toy plays) on each path, and pw-cat playing the same bytes.
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"
#include "tests/support/PulseServer.h"
#include "tests/support/WaveImage.h"
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/WaveOut.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kRate = 11025;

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

// Every CPU kept busy while it lives: stress-ng, ended by its process id.
class CpuLoad {
public:
    explicit CpuLoad(bool on) {
        if (!on)
            return;
        const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        FPid = SpawnProcess(
            {"stress-ng", "--cpu", std::to_string(cpus), "--timeout", "300", "--quiet"}, {},
            "/dev/null");
        if (FPid > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ~CpuLoad() {
        if (FPid > 0)
            EndProcess(FPid, SIGTERM, 5000);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;
    bool Running() const { return FPid > 0; }

private:
    pid_t FPid = -1;
};

// Stretches of 1 ms or more of silence inside the recorded tone (44100 Hz mono).
int Gaps(const std::vector<std::int16_t>& recording) {
    constexpr std::int16_t kHeard = 8000;
    std::size_t first = 0;
    while (first < recording.size() && std::abs(recording[first]) < kHeard)
        ++first;
    std::size_t last = recording.size();
    while (last > first && std::abs(recording[last - 1]) < kHeard)
        --last;
    int gaps = 0;
    std::size_t quiet = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (std::abs(recording[i]) < kHeard) {
            ++quiet;
            continue;
        }
        if (quiet >= 44)
            ++gaps;
        quiet = 0;
    }
    return gaps;
}

// A square wave far from silence: every sample of it is heard as such.
void Fill(WAVEHDR& header) {
    for (DWORD i = 0; i < header.dwBufferLength; ++i)
        header.lpData[i] = static_cast<char>((i / 8) % 2 == 0 ? 224 : 32);
}

// An open device with its blocks, on the driver WAVEOUT_DRIVER names while it lives.
class Player {
public:
    Player(const char* driver, DWORD blockBytes, int blocks)
        : FData(blocks, std::vector<char>(blockBytes)), FHeaders(blocks) {
        setenv("WAVEOUT_DRIVER", driver, 1);
        PCMWAVEFORMAT format = MonoU8();
        FOpened = waveOutOpen(&FDevice, 0, &format.wf, FWindow.Callback(), 0, CALLBACK_WINDOW);
        unsetenv("WAVEOUT_DRIVER");
        if (FOpened != MMSYSERR_NOERROR)
            return;
        for (int i = 0; i < blocks; ++i) {
            FHeaders[i].lpData = FData[i].data();
            FHeaders[i].dwBufferLength = blockBytes;
            Fill(FHeaders[i]);
            waveOutPrepareHeader(FDevice, &FHeaders[i], WAVEHDR_SIZE);
            FHeaders[i].dwFlags |= WHDR_DONE;
        }
    }
    ~Player() {
        if (FOpened != MMSYSERR_NOERROR)
            return;
        waveOutReset(FDevice);
        for (WAVEHDR& header : FHeaders)
            waveOutUnprepareHeader(FDevice, &header, WAVEHDR_SIZE);
        waveOutClose(FDevice);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool Opened() const { return FOpened == MMSYSERR_NOERROR; }

    // Keeps every block written, woken by the notices only; false when a write is refused.
    bool PlayFor(std::chrono::milliseconds time) {
        bool refused = false;
        PumpMessagesUntil(
            [&] {
                for (WAVEHDR& header : FHeaders)
                    if (WaveHeaderDone(&header) &&
                        waveOutWrite(FDevice, &header, WAVEHDR_SIZE) != MMSYSERR_NOERROR)
                        refused = true;
                return refused;
            },
            static_cast<DWORD>(time.count()));
        return !refused;
    }

    // One block written onto an empty device: from the write to its notice, less its length,
    // in ms; -1 when it did not come.
    double OneBlock() {
        WAVEHDR& header = FHeaders[0];
        const std::size_t before = FWindow.DoneHeaders().size();
        const auto start = std::chrono::steady_clock::now();
        if (waveOutWrite(FDevice, &header, WAVEHDR_SIZE) != MMSYSERR_NOERROR)
            return -1;
        if (!PumpMessagesUntil([&] { return FWindow.DoneHeaders().size() > before; }, 2000))
            return -1;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return ms - 1000.0 * header.dwBufferLength / kRate;
    }

private:
    SpyWindow FWindow;
    std::vector<std::vector<char>> FData;
    std::vector<WAVEHDR> FHeaders;
    HWAVEOUT FDevice = nullptr;
    MMRESULT FOpened = MMSYSERR_ERROR;
};

void PipeWireLatency(benchmark::State& state, bool loaded, unsigned quantum) {
    PipeWireServer server;
    PipeWireServer::Options options;
    options.sinkChannels = 1;
    if (!server.Start(options)) {
        state.SkipWithError(("no PipeWire: " + server.Error()).c_str());
        return;
    }
    if (quantum != 0 && RunCommand({"pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                                    std::to_string(quantum)}) != 0) {
        state.SkipWithError("pw-metadata could not force the graph's cycle");
        return;
    }
    const std::string raw = server.RuntimeDir() + "/monitor.raw";
    if (!server.StartRecording(raw)) {
        state.SkipWithError(("the sink's monitor does not run: " + server.Error()).c_str());
        return;
    }
    std::vector<double> delays;
    std::vector<double> rested;
    bool played = true;
    bool unloaded = false;
    {
        CpuLoad load(loaded);
        unloaded = loaded && !load.Running();
        Player player("pipewire", 512, 4);
        if (!player.Opened() || unloaded) {
            state.SkipWithError(unloaded ? "stress-ng did not start" : "no native device");
            return;
        }
        for (auto _ : state) {
            for (int trial = 0; trial < 5; ++trial) {
                played = player.PlayFor(std::chrono::seconds(2)) && played;
                // Let it run dry, then one block onto the empty, running stream.
                PumpMessagesUntil([] { return false; }, 300);
                for (int i = 0; i < 4; ++i)
                    if (double delay = player.OneBlock(); delay >= 0)
                        delays.push_back(delay);
            }
            // The same onto a stream that has rested (stopped after 3 s of nothing to play).
            for (int i = 0; i < 3; ++i) {
                PumpMessagesUntil([] { return false; }, 3500);
                if (double delay = player.OneBlock(); delay >= 0)
                    rested.push_back(delay);
            }
        }
    }
    server.StopRecording();
    const int gaps = Gaps(SoundServer::ReadRecording(raw));
    if (!played || delays.empty()) {
        state.SkipWithError("the native device did not play");
        return;
    }
    std::sort(delays.begin(), delays.end());
    state.counters["delay_ms"] = delays[delays.size() / 2];
    state.counters["delay_max_ms"] = delays.back();
    state.counters["trials"] = static_cast<double>(delays.size());
    if (!rested.empty()) {
        std::sort(rested.begin(), rested.end());
        state.counters["after_rest_ms"] = rested[rested.size() / 2];
    }
    // The one-block trials end in silence: each of them leaves one stretch of it.
    state.counters["dropouts"] = std::max(0, gaps - 5 * 5 - 5 * 4 - 3);
}

void BM_PipeWireAddedLatency(benchmark::State& state) {
    PipeWireLatency(state, false, 0);
}
void BM_PipeWireAddedLatency_Loaded(benchmark::State& state) {
    PipeWireLatency(state, true, 0);
}
void BM_PipeWireAddedLatency_Quantum1024(benchmark::State& state) {
    PipeWireLatency(state, false, 1024);
}
BENCHMARK(BM_PipeWireAddedLatency)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PipeWireAddedLatency_Loaded)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PipeWireAddedLatency_Quantum1024)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

constexpr auto kSteady = std::chrono::seconds(10);

// This process's CPU for 10 s of steady play through `driver`, with the server just started.
void ClientCpu(benchmark::State& state, SoundServer& server, bool started, const char* driver) {
    if (!started) {
        state.SkipWithError(("no " + std::string(server.Name()) + ": " + server.Error()).c_str());
        return;
    }
    if (!server.StartRecording(server.RuntimeDir() + "/monitor.raw")) {
        state.SkipWithError(("the sink's monitor does not run: " + server.Error()).c_str());
        return;
    }
    Player player(driver, 2048, 4);
    if (!player.Opened()) {
        state.SkipWithError("the device did not open");
        return;
    }
    player.PlayFor(std::chrono::milliseconds(500)); // past the start
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        if (!player.PlayFor(kSteady)) {
            state.SkipWithError("a write was refused");
            return;
        }
        const double cpu = ProcessCpuSeconds() - before;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["cpu_percent"] = 100.0 * cpu / 10.0;
    }
    server.StopRecording();
}

void BM_ClientCpu10s_PipeWireNative(benchmark::State& state) {
    PipeWireServer server;
    ClientCpu(state, server, server.Start(), "pipewire");
}
void BM_ClientCpu10s_PipeWireAlsa(benchmark::State& state) {
    PipeWireServer server;
    ClientCpu(state, server, server.Start(), "alsa");
}
void BM_ClientCpu10s_PulseAlsa(benchmark::State& state) {
    PulseServer server;
    ClientCpu(state, server, server.Start(), "alsa");
}

// pw-cat playing the same 10 s: its own CPU, read until it is reaped.
void BM_ClientCpu10s_PwCat(benchmark::State& state) {
    PipeWireServer server;
    if (!server.Start()) {
        state.SkipWithError(("no PipeWire: " + server.Error()).c_str());
        return;
    }
    std::vector<BYTE> samples(kRate * 10);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 8) % 2 == 0 ? 224 : 32;
    const std::vector<char> image = MakeWaveImage(1, kRate, 8, samples);
    const std::string wave = server.RuntimeDir() + "/steady.wav";
    std::ofstream(wave, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    for (auto _ : state) {
        // At the native device's own latency request, so that both run the same cycles.
        const pid_t pid =
            SpawnProcess({"pw-cat", "--playback", "--latency", "128", wave}, {}, "/dev/null");
        if (pid <= 0) {
            state.SkipWithError("pw-cat did not start");
            return;
        }
        double cpu = 0;
        int status = 0;
        while (!WaitForExit(pid, 0, status)) {
            cpu = std::max(cpu, CpuSeconds(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["cpu_percent"] = 100.0 * cpu / 10.0;
    }
}

BENCHMARK(BM_ClientCpu10s_PipeWireNative)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientCpu10s_PipeWireAlsa)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientCpu10s_PulseAlsa)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientCpu10s_PwCat)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
