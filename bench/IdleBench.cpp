// What sitting idle costs: the mixer with the device held and every channel open but nothing
// queued, and the toy itself after start-up, each for 10 s on the null device (which plays by
// the real clock). CPU time comes from getrusage for this process, and for the toy from its
// process CPU-time clock read after its start-up and 10 s later (getrusage of a child counts
// only its whole life, start-up included, which is given beside it).
#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>

#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr auto kIdle = std::chrono::seconds(10);

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double SelfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

void BM_MixerIdle10s(benchmark::State& state) {
    setenv("WAVEOUT_DRIVER", "null", 1);
    for (auto _ : state) {
        hMixSession session = WaveMixInit();
        WaveMixActivate(session, 1);
        WaveMixOpenChannel(session, 0, CHANNELS_EVERY);
        double before = SelfCpu();
        auto start = std::chrono::steady_clock::now();
        PumpMessagesUntil([] { return false; },
                          static_cast<DWORD>(kIdle / std::chrono::milliseconds(1)));
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = SelfCpu() - before;
        WaveMixCloseSession(session);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1e3;
    }
    unsetenv("WAVEOUT_DRIVER");
}
BENCHMARK(BM_MixerIdle10s)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

#ifdef LUMEKO_TOY_PATH
// CPU time of all threads of another process, from its process CPU-time clock: exact to the
// nanosecond, where the tick-counted figures of /proc/<pid>/stat are as coarse as the budget.
// Negative when the process cannot be read.
double ProcessCpu(pid_t pid) {
    clockid_t clock = 0;
    timespec now{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return -1;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_ToyIdle10s(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path toy = LUMEKO_TOY_PATH;
    if (!fs::exists(toy)) {
        state.SkipWithError("the toy is not built");
        return;
    }
    // The toy counts its starts in a file beside itself: it runs from a copy of its own.
    std::optional<TempFolder> folder;
    try {
        folder.emplace("lumeko-bench-toy");
    } catch (const std::runtime_error&) {
        state.SkipWithError("no folder for the toy");
        return;
    }
    const fs::path dir = folder->Folder();
    fs::copy_file(toy, dir / toy.filename());
    for (const char* sound : {"1.wav", "2.wav"})
        if (fs::exists(toy.parent_path() / sound))
            fs::copy_file(toy.parent_path() / sound, dir / sound);
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("WAVEOUT_DRIVER", "null", 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("WINDIR", dir.c_str(), 1);
            std::FILE* log = std::freopen((dir / "toy.log").c_str(), "w", stdout);
            if (log != nullptr)
                dup2(fileno(stdout), STDERR_FILENO);
            std::string path = (dir / toy.filename()).string();
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Start-up (Qt, the window, the waves, the device) is over well within this.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != 0) {
            state.SkipWithError("the toy ended during start-up (see its log)");
            break;
        }
        double before = ProcessCpu(pid);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kIdle);
        double after = ProcessCpu(pid);
        double cpu = after - before;
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage life{};
        kill(pid, SIGTERM);
        for (int waited = 0; wait4(pid, &status, WNOHANG, &life) == 0; ++waited) {
            if (waited == 50)
                kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (before < 0 || after < 0) {
            state.SkipWithError("the toy's CPU clock cannot be read");
            break;
        }
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["startup_cpu_ms"] = before * 1e3;
        state.counters["life_cpu_ms"] = (Seconds(life.ru_utime) + Seconds(life.ru_stime)) * 1e3;
    }
}
BENCHMARK(BM_ToyIdle10s)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
#endif

} // namespace
