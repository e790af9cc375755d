#pragma once
// Child processes for tests that drive real programs and servers: started with a chosen
// environment and their output in a file, waited for with a timeout, and ended by their
// process id.
//
//   Program toy;
//   toy.Start(folder + "/lumeko2", {"WAVEOUT_DRIVER=alsa"}, folder + "/toy.log");
//   int code = 0;
//   ASSERT_TRUE(toy.Wait(10000, code));
#include <chrono>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

using Clock = std::chrono::steady_clock;
void SleepMs(unsigned ms);

// Starts args[0] (looked up in PATH) with this process's environment and the overrides
// ("NAME=value"; "NAME=" alone removes the variable; of several overrides of one variable the
// last counts), standard input from /dev/null, output and errors into `output`. Descriptors
// without close-on-exec pass to the child as they are. Answers the process id, or -1 with errno
// saying why.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
                   const std::string& output);
// Waits for pid up to timeoutMs (0: only looks); true with its wait status once it has ended.
bool WaitForExit(pid_t pid, unsigned timeoutMs, int& status);
// Ends pid unless it has ended already: `signal`, then SIGKILL when it still runs after
// graceMs; reaps it either way.
void EndProcess(pid_t pid, int signal = SIGTERM, unsigned graceMs = 3000);

// Runs a command to its end (killed after timeoutMs) and answers its exit code (-1 when it
// could not run or was killed); its standard output goes to `output` when given. It runs in
// the C.UTF-8 locale.
int RunCommand(const std::vector<std::string>& args, std::string* output = nullptr,
               unsigned timeoutMs = 10000);

class Program {
public:
    Program() = default;
    ~Program(); // kills the program when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts `path` as SpawnProcess does, its output and errors into logPath.
    bool Start(const std::string& path, const std::vector<std::string>& overrides,
               const std::string& logPath);
    // Waits until it has ended; answers its exit code, -1 when it was ended by a signal, or
    // nothing (false) when it still runs after timeoutMs.
    bool Wait(unsigned timeoutMs, int& exitCode);
    bool Running();
    void Kill();
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FStatus = 0;
    bool FEnded = false;
};

// A new empty file /tmp/<stem>-XXXXXX of this process's own, for the caller to remove.
std::string TempFile(const char* stem);
// The whole content of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

// CPU time (user and system) used so far by this process, and by another one, in seconds
// (-1 when that one cannot be read).
double ProcessCpuSeconds();
double CpuSeconds(pid_t pid);

// This process's resident size, in KiB (-1 when it cannot be read).
long ResidentKiB();
