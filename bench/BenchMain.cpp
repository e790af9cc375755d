// Runs every benchmark, then sets the figures of this one run side by side: each ratio is taken
// between figures measured in the same process a moment apart, so it holds on a noisy machine
// where the absolute figures do not.
#include "mixer/SampleLoops.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// What is kept of one benchmark: its real time in nanoseconds, whatever time unit it was reported
// in, and its counters under the names the benchmark gave them.
struct Figure {
    double ns = 0; // per iteration
    std::map<std::string, double> counters;
};

// Prints the usual console table and keeps one Figure per benchmark name on the way. PrintSummary
// works from these stored figures alone, so it has to come after the benchmarks have run; a
// benchmark left out by a filter shows there as "not run".
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that output sent to a file or a pipe holds no escape codes.
    SummaryReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A run that ended in SkipWithError stores nothing, so a summary line that needs it
            // says "not run" instead of showing a figure from a half-done run.
            if (run.error_occurred)
                continue;
            // With repetitions the library also reports mean, deviation and the like. They share
            // the run name of the single runs and would overwrite them, so of the aggregates only
            // the median passes.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.str();
            // Once a median is stored, single runs no longer replace it. Without a median, the
            // last run reported under a name stands.
            if (!median && FMedians.count(name) != 0)
                continue;
            Figure figure;
            // The adjusted time is per iteration in the run's own unit. Dividing by the unit's
            // multiplier gives seconds: 2.5 ms / 1000 * 1e9 = 2,500,000 ns. Ratios between
            // benchmarks of different units depend on this.
            figure.ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            for (const auto& [key, counter] : run.counters)
                figure.counters[key] = counter.value;
            FFigures[name] = figure;
            if (median)
                FMedians[name] = true;
        }
    }

    void PrintSummary() const {
        std::printf("\nSide by side (one run; machine: %s; %s; SDL %s; mixer loops: %s)\n",
                    CpuName().c_str(), Compiler().c_str(), SdlVersion().c_str(),
                    LoopWidthName(BestLoopWidth()));
        std::printf("%-72s %12s %9s\n", "figure", "value", "target");
        Ratio("MixSamples 0 sources / memset", "BM_MixSamples/0", "BM_memset", "<=", 1.5);
        Ratio("MixSamples 1 source / memcpy", "BM_MixSamples/1", "BM_memcpy", "<=", 1.5);
        // The number doubles as the end of the benchmark's name and as the selector of its target,
        // by its first character. Four sources are shown for comparison only: an empty operator
        // prints no goal and gives no verdict, whatever target number is passed with it.
        for (const char* n : {"2", "4", "8"}) {
            std::string ours = std::string("BM_MixSamples/") + n;
            std::string sdl = std::string("BM_SDL_MixAudioFormat/") + n;
            bool targeted = n[0] != '4';
            // SDL's time is on top here, so a larger ratio is better and the target is a lower
            // bound.
            Ratio("SDL per-source mixing / MixSamples, " + std::string(n) + " sources", sdl, ours,
                  targeted ? ">=" : "", 40);
            Ratio("MixSamples " + std::string(n) + " sources / memcpy", ours, "BM_memcpy",
                  n[0] == '2'   ? "<="
                  : n[0] == '8' ? "<="
                                : "",
                  n[0] == '2' ? 5 : 15);
        }
        Ratio("SDL per-source mixing / MixSamples, 1 source", "BM_SDL_MixAudioFormat/1",
              "BM_MixSamples/1", "", 0);
        // The target against a plain read is set only where the best loops are the AVX-512 ones;
        // elsewhere the ratio is printed without a verdict.
        const bool avx512 = BestLoopWidth() == LoopWidth::Avx512;
        Ratio("MixSamples 8 sources / plain read of the 8 sources", "BM_MixSamples/8", "BM_Read8",
              avx512 ? "<=" : "", 1.3);
        Ratio("MixSamples 8 sources / read of the 8 sources and write of one block",
              "BM_MixSamples/8", "BM_Read8Write1", "", 0);
        Ratio("read of the 8 sources and write of one block / plain read", "BM_Read8Write1",
              "BM_Read8", "", 0);
        for (const char* w : {"0", "1", "2"})
            for (const char* n : {"2", "8"})
                Ratio("MixSamples " + std::string(n) + " sources at width " + w + " (" +
                          WidthLabel(w) + ") / memcpy",
                      std::string("BM_MixSamplesAtWidth/width:") + w + "/sources:" + n, "BM_memcpy",
                      "", 0);
        // Both sides of each ratio run at the same width, so this compares the mixing with the
        // memory traffic alone and not one instruction set with another.
        for (const char* w : {"0", "1", "2"}) {
            const std::string mix = std::string("BM_MixSamplesAtWidth/width:") + w + "/sources:8";
            Ratio("MixSamples 8 sources at width " + std::string(w) + " (" + WidthLabel(w) +
                      ") / plain read, same width",
                  mix, std::string("BM_Read8AtWidth/width:") + w,
                  w[0] == '0' ? "" : "<=", w[0] == '1' ? 1.5 : 1.3);
            Ratio("MixSamples 8 sources at width " + std::string(w) + " (" + WidthLabel(w) +
                      ") / read and write, same width",
                  mix, std::string("BM_Read8Write1AtWidth/width:") + w, "", 0);
        }
        for (const char* w : {"0", "1", "2"})
            Ratio("SDL / ConvertWave S16 stereo 44100 -> U8 mono 11025, width " + std::string(w) +
                      " (" + WidthLabel(w) + ")",
                  "BM_SDL_ConvertAudio_S16Stereo44100_U8Mono11025",
                  std::string("BM_ConvertWaveAtWidth_S16Stereo44100_U8Mono11025/width:") + w, "",
                  0);
        Time("MixBlock, 8 channels, one run", "BM_MixBlock8_NoWrap", "", 0);
        Time("MixBlock, 8 channels, wrap points inside", "BM_MixBlock8_Wrap", "", 0);
        Ratio("MixBlock with wraps / MixSamples 8 sources", "BM_MixBlock8_Wrap", "BM_MixSamples/8",
              "", 0);
        Ratio("SDL conversion / ConvertWave, S16 stereo 44100 -> U8 mono 11025",
              "BM_SDL_ConvertAudio_S16Stereo44100_U8Mono11025",
              "BM_ConvertWave_S16Stereo44100_U8Mono11025", ">=", 50);
        Ratio("SDL conversion / ConvertWave, U8 mono 11025 -> U8 stereo 44100",
              "BM_SDL_ConvertAudio_U8Mono11025_U8Stereo44100",
              "BM_ConvertWave_U8Mono11025_U8Stereo44100", "", 0);
        Time("WaveMixPlay PLAY_ATONCE, remix 6 x 4096, 8 channels",
             "BM_WaveMixPlay_AtOnce_Remix6x4096_8Channels/manual_time", "<=", 20);
        // The share and the milliseconds describe the same measurement: 10 ms of CPU over 10 s of
        // wall time is 0.1 %, just on the target.
        Counter("mixer idle 10 s, CPU %", "BM_MixerIdle10s", "cpu_percent", "<=", 0.1);
        Counter("mixer idle 10 s, CPU ms", "BM_MixerIdle10s", "cpu_ms", "", 0);
        Counter("toy idle 10 s, CPU %", "BM_ToyIdle10s", "cpu_percent", "<=", 0.1);
        Counter("toy idle 10 s, CPU ms", "BM_ToyIdle10s", "cpu_ms", "", 0);
        Counter("toy start-up, CPU ms", "BM_ToyIdle10s", "startup_cpu_ms", "", 0);
        // The delay is the median over the trials, turned from bytes held into time at 11025 bytes
        // a second: 275 bytes are 24.94 ms and meet the target, 276 are 25.03 ms and miss it.
        Counter("ALSA added latency via PulseAudio null sink, ms", "BM_AlsaAddedLatency",
                "delay_ms", "<=", 25);
        Counter("ALSA drop-outs via PulseAudio in 10 s of steady feeding", "BM_AlsaAddedLatency",
                "dropouts", "<=", 0);
        Counter("ALSA added latency via PipeWire null sink, ms", "BM_AlsaAddedLatency_PipeWire",
                "delay_ms", "<=", 25);
        Counter("ALSA drop-outs via PipeWire in 10 s of steady feeding",
                "BM_AlsaAddedLatency_PipeWire", "dropouts", "<=", 0);
        Counter("ALSA added latency via PulseAudio null sink, every CPU busy, ms",
                "BM_AlsaAddedLatency_Loaded", "delay_ms", "<=", 25);
        Counter("ALSA drop-outs via PulseAudio, every CPU busy", "BM_AlsaAddedLatency_Loaded",
                "dropouts", "<=", 0);
        Counter("ALSA added latency via PipeWire null sink, every CPU busy, ms",
                "BM_AlsaAddedLatency_PipeWire_Loaded", "delay_ms", "<=", 25);
        Counter("ALSA drop-outs via PipeWire, every CPU busy",
                "BM_AlsaAddedLatency_PipeWire_Loaded", "dropouts", "<=", 0);
        Counter("ALSA added latency via PipeWire at a 1024-frame cycle, ms",
                "BM_AlsaAddedLatency_PipeWire_Quantum1024", "delay_ms", "", 0);
        // The first trial has a line of its own because one gap is accepted while the buffer grows
        // to fit the long cycle; after that none is.
        Counter("ALSA drop-outs via PipeWire at a 1024-frame cycle, first trial",
                "BM_AlsaAddedLatency_PipeWire_Quantum1024", "first_dropouts", "<=", 1);
        Counter("ALSA drop-outs via PipeWire at a 1024-frame cycle, after the first trial",
                "BM_AlsaAddedLatency_PipeWire_Quantum1024", "later_dropouts", "<=", 0);
        // No target: these are losses of the server or the recorder, not of the device being
        // measured.
        for (const auto& [label, name] : kLatencyRuns)
            Counter(std::string("cycles the server or the recorder lost, ") + label, name,
                    "lost_cycles", "", 0);
        // Negative: the notice came before the recorder, itself some 10 ms late, had the sound.
        for (const auto& [label, name] : kLatencyRuns)
            Counter(std::string("last sample heard to notice, max of 5, ms, ") + label, name,
                    "notice_after_heard_max_ms", "<=", 30);
    }

private:
    // Label and registered benchmark name of each latency run. The name must match the
    // registration exactly, up to the first "/", or its lines read "not run".
    static constexpr std::pair<const char*, const char*> kLatencyRuns[] = {
        {"PulseAudio", "BM_AlsaAddedLatency"},
        {"PipeWire", "BM_AlsaAddedLatency_PipeWire"},
        {"PulseAudio, every CPU busy", "BM_AlsaAddedLatency_Loaded"},
        {"PipeWire, every CPU busy", "BM_AlsaAddedLatency_PipeWire_Loaded"},
        {"PipeWire at a 1024-frame cycle", "BM_AlsaAddedLatency_PipeWire_Quantum1024"},
    };

    std::optional<Figure> Find(const std::string& name) const {
        // Benchmarks with fixed settings carry them in their names ("/iterations:1", ...).
        auto it = FFigures.find(name);
        if (it == FFigures.end()) {
            // The added "/" keeps a name from matching a longer one: "BM_AlsaAddedLatency" finds
            // "BM_AlsaAddedLatency/iterations:1..." but not "BM_AlsaAddedLatency_PipeWire/...". If
            // several runs share the prefix, the first in string order is taken.
            it = FFigures.lower_bound(name + "/");
            // lower_bound gives the next key in order even when nothing has the prefix, so the
            // prefix is checked before the figure is used.
            if (it == FFigures.end() || it->first.rfind(name + "/", 0) != 0)
                return std::nullopt;
        }
        return it->second;
    }

    // Prints one row for Ratio, Time and Counter alike. A missing value gets its goal but no
    // verdict, so a benchmark that did not run never counts as met.
    static void Line(const std::string& label, std::optional<double> value, const char* unit,
                     const std::string& op, double target) {
        char goal[32] = "";
        if (!op.empty())
            std::snprintf(goal, sizeof goal, "%s %g", op.c_str(), target);
        if (!value) {
            std::printf("%-72s %12s %9s\n", label.c_str(), "not run", goal);
            return;
        }
        // The bounds are inclusive, and the unrounded value is compared: 1.5004 against "<= 1.5"
        // prints as 1.500 and still reads MISSED.
        const char* verdict = "";
        if (op == "<=")
            verdict = *value <= target ? "  met" : "  MISSED";
        else if (op == ">=")
            verdict = *value >= target ? "  met" : "  MISSED";
        // Ten places for the number and two for the unit fill the same twelve as the "value"
        // heading.
        std::printf("%-72s %10.3f%-2s %9s%s\n", label.c_str(), *value, unit, goal, verdict);
    }

    // Time of `top` over time of `bottom`: 300 ns over 200 ns prints 1.500x. If either is missing,
    // or the bottom is zero, the row says "not run" and nothing is divided.
    void Ratio(const std::string& label, const std::string& top, const std::string& bottom,
               const std::string& op, double target) const {
        auto a = Find(top);
        auto b = Find(bottom);
        Line(label, a && b && b->ns > 0 ? std::optional(a->ns / b->ns) : std::nullopt, "x", op,
             target);
    }

    // Nanoseconds become microseconds here, 12500 ns printing as 12.500, so the target must be
    // given in microseconds too.
    void Time(const std::string& label, const std::string& name, const std::string& op,
              double targetMicros) const {
        auto a = Find(name);
        Line(label + ", us", a ? std::optional(a->ns / 1e3) : std::nullopt, "", op, targetMicros);
    }

    void Counter(const std::string& label, const std::string& name, const std::string& key,
                 const std::string& op, double target) const {
        auto a = Find(name);
        std::optional<double> value;
        // A benchmark may have run without setting this counter, as the latency runs do when no
        // notice was seen. Asking first matters because at() throws on an absent key.
        if (a && a->counters.count(key) != 0)
            value = a->counters.at(key);
        Line(label, value, "", op, target);
    }

    // The digit is the benchmark argument that is cast to LoopWidth, so these labels have to
    // follow the order of that type's values.
    static std::string WidthLabel(const char* width) {
        return width[0] == '0' ? "baseline" : width[0] == '1' ? "AVX2" : "AVX-512";
    }

    static std::string CpuName() {
        std::ifstream info("/proc/cpuinfo");
        std::string line;
        // The first processor's entry stands for all. The text starts two characters after the
        // colon, past the blank. Where the file cannot be read or has no such line, the loop ends
        // and the name is unknown.
        while (std::getline(info, line))
            if (line.rfind("model name", 0) == 0)
                return line.substr(line.find(':') + 2);
        return "unknown CPU";
    }

    static std::string Compiler() {
#if defined(__clang__)
        // Clang is asked for first because it defines __GNUC__ as well.
        return "clang " __clang_version__;
#elif defined(__GNUC__)
        return "gcc " __VERSION__;
#else
        return "unknown compiler";
#endif
    }

    static std::string SdlVersion() {
        SDL_version version;
        // Asks the library loaded at run time, which may differ from the headers compiled against.
        SDL_GetVersion(&version);
        return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
               std::to_string(version.patch);
    }

    // Has to stay an ordered map: Find searches it by prefix with lower_bound.
    std::map<std::string, Figure> FFigures;
    // Names whose figure is a median. Only the presence of a name counts, not the value.
    std::map<std::string, bool> FMedians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The library has taken its own flags out by now, so whatever is left is a mistyped option,
    // and the program stops before spending minutes on the runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios need both of their sides, so the summary waits until every selected benchmark has
    // reported.
    reporter.PrintSummary();
    benchmark::Shutdown();
    // A missed target is only printed; the exit status stays 0.
    return 0;
}
