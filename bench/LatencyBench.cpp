// What the ALSA device adds to the mixer's own latency, and what it loses, through a real sound
// server: a private PulseAudio, and a private PipeWire behind pipewire-alsa as a Debian desktop
// has it, each with a null sink whose monitor is recorded so that the sink runs as it does when
// heard; each idle and with every CPU busy (stress-ng), and PipeWire also with its graph forced
// to a 1024-frame cycle, as users set it against crackling.
// The device is fed 8-bit mono 11025 Hz blocks without a gap for two seconds; then feeding stops,
// and the time from the last sample heard (the last one of the trial's level to reach the
// recorder) to the last block's done is the notice a program waits for. Then it is fed half a
// second more and paused in full flow: it takes nothing more, and what it still plays out (the
// position it reports moving on) is exactly the delay it holds.
// What the device loses is its own count of underruns, and the gaps in a tap of what it handed
// ALSA (ALSA's file plugin in front of the server's PCM): each trial holds one steady level of
// its own, so silence between two stretches of one level is padding the device had to put in.
// The recording shows besides what the server or the recorder lost: a stretch of silence there
// that the device did not make.
#include "platform/waveout/DropOuts.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"
#include "tests/support/PulseServer.h"
#include <wavemix/platform/waveout/WaveOut.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kRate = 11025;
constexpr DWORD kBlock = 512;
constexpr int kBlocks = 4;
constexpr auto kFeed = std::chrono::seconds(2);
constexpr auto kHoldFeed = std::chrono::milliseconds(500);
constexpr int kTrials = 5;
// Each trial's level, 8-bit unsigned: all well above silence, and apart from each other and
// from each one's level + 4, which its second stretch plays at.
constexpr unsigned char kLevels[kTrials] = {192, 200, 208, 216, 224};

// Stretches of a millisecond or more of silence inside the recorded sound (44100 Hz mono),
// less those between `stretches` stretches of sound played apart on purpose.
int SilentStretches(const std::vector<std::int16_t>& recording, int stretches) {
    constexpr std::int16_t kHeard = 8000; // the levels are recorded from 16384 up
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
    return std::max(0, gaps - (stretches - 1));
}

// Silence in the tap (16-bit samples as the device handed them) between two samples of one
// trial's level: padding put in while that trial was still being fed. -1 when the tap holds
// nothing.
int TapGaps(const std::string& tapPath) {
    std::ifstream in(tapPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty())
        return -1;
    int gaps = 0;
    std::int16_t level = 0; // of the last sound sample
    bool quiet = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        if (sample == 0) {
            quiet = true;
            continue;
        }
        if (quiet && sample == level)
            ++gaps;
        quiet = false;
        level = sample;
    }
    return gaps;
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

// What a file written meanwhile by another process has gained since the last look.
class Growing {
public:
    explicit Growing(std::string path) : FPath(std::move(path)) {}
    // The whole 16-bit samples added since the last call.
    std::vector<std::int16_t> New() {
        std::ifstream in(FPath, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(FRead));
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t whole = bytes.size() / 2 * 2;
        FRead += whole;
        std::vector<std::int16_t> samples(whole / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
        return samples;
    }

private:
    std::string FPath;
    std::size_t FRead = 0;
};

struct TrialResult {
    double delay = -1;   // bytes held in full flow (played out once paused); -1 when not seen
    double noticeMs = 0; // from the last sample heard to the last block's done
    bool noticed = false;
};

// One trial at one level, the recording followed as it grows.
TrialResult Trial(HWAVEOUT device, std::vector<WAVEHDR>& headers, unsigned char level,
                  Growing& recording) {
    using Clock = std::chrono::steady_clock;
    TrialResult result;
    waveOutReset(device);
    recording.New();
    for (WAVEHDR& header : headers)
        std::fill_n(header.lpData, header.dwBufferLength, static_cast<char>(level));
    auto writeBlock = [&](WAVEHDR& header) {
        return waveOutWrite(device, &header, WAVEHDR_SIZE) == MMSYSERR_NOERROR;
    };
    for (WAVEHDR& header : headers)
        if (!writeBlock(header))
            return result;
    // When a sample of this trial's level was last recorded.
    Clock::time_point lastHeard{};
    auto listen = [&](Clock::time_point now) {
        for (std::int16_t sample : recording.New())
            if (sample > 8000)
                lastHeard = now;
    };
    auto stop = Clock::now() + kFeed;
    while (Clock::now() < stop) {
        for (WAVEHDR& header : headers)
            if (WaveHeaderDone(&header) && !writeBlock(header))
                return result;
        listen(Clock::now());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The last block's done, and the last of the sound heard.
    const auto giveUp = Clock::now() + std::chrono::seconds(3);
    Clock::time_point done{};
    while (Clock::now() < giveUp) {
        const auto now = Clock::now();
        if (done == Clock::time_point{} &&
            std::all_of(headers.begin(), headers.end(),
                        [](const WAVEHDR& h) { return WaveHeaderDone(&h); }))
            done = now;
        listen(now);
        // The sound has ended at the recorder a while ago, and the notice is in.
        if (done != Clock::time_point{} && lastHeard != Clock::time_point{} &&
            now - std::max(done, lastHeard) > std::chrono::milliseconds(300))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (done != Clock::time_point{} && lastHeard != Clock::time_point{}) {
        result.noticed = true;
        result.noticeMs = std::chrono::duration<double, std::milli>(done - lastHeard).count();
    }

    // In full flow again, then paused: what it plays out after is what it held. At a level of
    // its own, so that the tap does not take the silence before it for padding mid-trial.
    for (WAVEHDR& header : headers)
        std::fill_n(header.lpData, header.dwBufferLength, static_cast<char>(level + 4));
    stop = Clock::now() + kHoldFeed;
    while (Clock::now() < stop) {
        for (WAVEHDR& header : headers)
            if (WaveHeaderDone(&header) && !writeBlock(header))
                return result;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waveOutPause(device);
    const DWORD paused = Position(device);
    DWORD last = paused;
    auto still = Clock::now();
    const auto holdGiveUp = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() - still < std::chrono::milliseconds(200) && Clock::now() < holdGiveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const DWORD now = Position(device);
        if (now != last) {
            last = now;
            still = Clock::now();
        }
    }
    if (Clock::now() < holdGiveUp)
        result.delay = static_cast<double>(last - paused);
    waveOutRestart(device);
    return result;
}

// Every CPU kept busy while it lives: stress-ng, ended by its process id (and by its own
// timeout, should the benchmark die first).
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
            std::this_thread::sleep_for(std::chrono::seconds(1)); // the workers are running
    }
    ~CpuLoad() {
        if (FPid > 0)
            EndProcess(FPid, SIGTERM, 5000);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    bool Failed(bool wanted) const { return wanted && FPid <= 0; }

private:
    pid_t FPid = -1;
};

struct Conditions {
    const char* tapSlave; // the server's own PCM, behind the tap
    bool loaded = false;  // every CPU busy
    unsigned quantum = 0; // PipeWire's graph forced to this cycle, in frames; 0: its own
};

// Puts ALSA's file plugin in front of the server's PCM as the default device, in the private
// configuration the server's Start made (read again at the device's next open).
bool Tap(const std::string& tapPath, const char* slave) {
    const char* config = std::getenv("ALSA_CONFIG_PATH");
    if (config == nullptr)
        return false;
    const auto parts = std::filesystem::path(config).parent_path() / "alsa.conf.d";
    // Read after the server's own "default" (the files go in the order of their names).
    std::ofstream file(parts / "99-zz-tap.conf");
    file << "pcm.!default { type file slave.pcm \"" << slave << "\" file \"" << tapPath
         << "\" format \"raw\" }\n";
    return static_cast<bool>(file);
}

// With the server just started (`started`: whether it did).
void AddedLatency(benchmark::State& state, SoundServer& server, bool started,
                  const Conditions& conditions) {
    if (!started) {
        state.SkipWithError(("no " + std::string(server.Name()) + ": " + server.Error()).c_str());
        return;
    }
    const std::filesystem::path folder = server.RuntimeDir();
    const std::string raw = (folder / "monitor.raw").string();
    const std::string tap = (folder / "tap.raw").string();
    if (conditions.quantum != 0 &&
        RunCommand({"pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                    std::to_string(conditions.quantum)}) != 0) {
        state.SkipWithError("pw-metadata could not force the graph's cycle");
        return;
    }
    if (!Tap(tap, conditions.tapSlave)) {
        state.SkipWithError("no private ALSA configuration to put the tap in");
        return;
    }
    if (!server.StartRecording(raw)) {
        state.SkipWithError(("the sink's monitor does not run: " + server.Error()).c_str());
        return;
    }
    const char* previous = std::getenv("WAVEOUT_DRIVER");
    std::string saved = previous != nullptr ? previous : "";
    setenv("WAVEOUT_DRIVER", "alsa", 1);

    std::vector<double> delays;
    std::vector<double> notices;
    unsigned underruns = 0;
    unsigned firstUnderruns = 0;
    MMRESULT opened = MMSYSERR_ERROR;
    bool unloaded = false;
    {
        CpuLoad load(conditions.loaded);
        unloaded = load.Failed(conditions.loaded);
        PCMWAVEFORMAT format = MonoU8();
        HWAVEOUT device = nullptr;
        const unsigned before = waveout::DropOuts();
        opened =
            unloaded ? MMSYSERR_ERROR : waveOutOpen(&device, 0, &format.wf, 0, 0, CALLBACK_NULL);
        std::vector<std::vector<char>> data(kBlocks, std::vector<char>(kBlock));
        std::vector<WAVEHDR> headers(kBlocks);
        if (opened == MMSYSERR_NOERROR) {
            for (int i = 0; i < kBlocks; ++i) {
                headers[i].lpData = data[i].data();
                headers[i].dwBufferLength = kBlock;
                waveOutPrepareHeader(device, &headers[i], WAVEHDR_SIZE);
            }
            Growing heard(raw);
            for (auto _ : state) {
                for (int trial = 0; trial < kTrials; ++trial) {
                    const TrialResult result = Trial(device, headers, kLevels[trial], heard);
                    if (result.delay >= 0)
                        delays.push_back(result.delay);
                    if (result.noticed)
                        notices.push_back(result.noticeMs);
                    if (trial == 0)
                        firstUnderruns = waveout::DropOuts() - before;
                }
            }
            waveOutReset(device);
            for (WAVEHDR& header : headers)
                waveOutUnprepareHeader(device, &header, WAVEHDR_SIZE);
            waveOutClose(device);
        }
        underruns = waveout::DropOuts() - before;
    }
    if (previous != nullptr)
        setenv("WAVEOUT_DRIVER", saved.c_str(), 1);
    else
        unsetenv("WAVEOUT_DRIVER");
    server.StopRecording();
    // Each trial's two stretches of sound are apart, and so are the trials.
    const int lost = SilentStretches(SoundServer::ReadRecording(raw), 2 * kTrials);
    const int gaps = TapGaps(tap);
    server.Stop();
    if (unloaded) {
        state.SkipWithError("stress-ng did not start");
        return;
    }
    if (opened != MMSYSERR_NOERROR || delays.empty()) {
        state.SkipWithError("the ALSA device did not play through the sound server");
        return;
    }
    if (gaps < 0) {
        state.SkipWithError("the tap in front of the server's PCM recorded nothing");
        return;
    }
    std::sort(delays.begin(), delays.end());
    double median = delays[delays.size() / 2];
    state.counters["delay_ms"] = median * 1000.0 / kRate;
    state.counters["delay_max_ms"] = delays.back() * 1000.0 / kRate;
    state.counters["trials"] = static_cast<double>(delays.size());
    state.counters["underruns"] = underruns;
    state.counters["tap_gaps"] = gaps;
    state.counters["dropouts"] = underruns + gaps;
    // A long cycle may cost the first trial one gap while the buffer grows to fit it.
    state.counters["first_dropouts"] = firstUnderruns;
    state.counters["later_dropouts"] = underruns - firstUnderruns + gaps;
    state.counters["lost_cycles"] = lost;
    // The last sample heard (at the recorder, itself some 10 ms late) to the last block's done.
    if (!notices.empty()) {
        std::sort(notices.begin(), notices.end());
        state.counters["notice_after_heard_ms"] = notices[notices.size() / 2];
        state.counters["notice_after_heard_max_ms"] = notices.back();
    }
}

// Needs pulseaudio unpacked into the build folder (scripts/unpack-deb.sh; `make bench` does it).
void Pulse(benchmark::State& state, bool loaded) {
    PulseServer server;
    AddedLatency(state, server, server.Start(), {"pulse", loaded, 0});
}

// Needs pipewire-alsa unpacked into the build folder (scripts/unpack-deb.sh; `make
// bench` does it).
void PipeWire(benchmark::State& state, bool loaded, unsigned quantum) {
    PipeWireServer server;
    PipeWireServer::Options options;
    options.sinkChannels = 1; // as the device plays
    AddedLatency(state, server, server.Start(options), {"pipewire", loaded, quantum});
}

void BM_AlsaAddedLatency(benchmark::State& state) {
    Pulse(state, false);
}
void BM_AlsaAddedLatency_Loaded(benchmark::State& state) {
    Pulse(state, true);
}
void BM_AlsaAddedLatency_PipeWire(benchmark::State& state) {
    PipeWire(state, false, 0);
}
void BM_AlsaAddedLatency_PipeWire_Loaded(benchmark::State& state) {
    PipeWire(state, true, 0);
}
void BM_AlsaAddedLatency_PipeWire_Quantum1024(benchmark::State& state) {
    PipeWire(state, false, 1024);
}
BENCHMARK(BM_AlsaAddedLatency)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AlsaAddedLatency_Loaded)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AlsaAddedLatency_PipeWire)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AlsaAddedLatency_PipeWire_Loaded)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_AlsaAddedLatency_PipeWire_Quantum1024)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

} // namespace
