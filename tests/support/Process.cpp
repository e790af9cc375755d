/*
 * Starts child processes with posix_spawnp, polls them with waitpid, ends them by signal, and
 * reads CPU and memory figures from the kernel. A child's output goes to a file rather than a
 * pipe, so a child that writes much never blocks on a reader. WaitForExit also reaps, and a child
 * can be reaped just once; Program therefore keeps the status it got and answers later calls from
 * it. RunCommand joins the pieces: temporary file, spawn, wait or kill, read, remove.
 */
#include "tests/support/Process.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// This process's environment with the overrides in place.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    // A map holds one entry per name, so an override replaces the inherited value instead of
    // standing beside it as a duplicate.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // The first '=' ends the name, so "A=b=c" gives A the value "b=c".
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& o : overrides) {
        const std::size_t eq = o.find('=');
        if (eq == std::string::npos)
            continue;
        // Overrides apply in order: "A=1" then "A=" leaves A unset, while the reverse order leaves
        // it 1.
        if (eq + 1 == o.size())
            env.erase(o.substr(0, eq));
        else
            env[o.substr(0, eq)] = o.substr(eq + 1);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    return entries;
}

} // namespace

std::string TempFile(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        ::close(fd);
    return pattern;
}

void SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
                   const std::string& output) {
    // envp and argv hold bare pointers into env and args, so both must stay alive and unchanged
    // until the spawn returns.
    std::vector<std::string> env = Environment(overrides);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open of descriptor 1: errors then share its file offset, and the two streams
    // append to each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        // posix_spawnp returns its error rather than setting errno, so it is copied there for the
        // caller.
        errno = err;
        return -1;
    }
    return pid;
}

bool WaitForExit(pid_t pid, unsigned timeoutMs, int& status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // WNOHANG answers 0 while the child runs. Looking before the deadline check lets a timeout
        // of 0 still notice a child that has ended.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        SleepMs(10);
    }
}

void EndProcess(pid_t pid, int signal, unsigned graceMs) {
    int status = 0;
    if (WaitForExit(pid, 0, status))
        return;
    ::kill(pid, signal);
    if (!WaitForExit(pid, graceMs, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

int RunCommand(const std::vector<std::string>& args, std::string* output, unsigned timeoutMs) {
    const std::string file = TempFile("e2e-command");
    // The output is read: in one locale whatever the caller's (none, in a fresh container).
    pid_t pid = SpawnProcess(args, {"LC_ALL=C.UTF-8"}, file);
    int code = -1;
    if (pid > 0) {
        int status = 0;
        if (WaitForExit(pid, timeoutMs, status)) {
            if (WIFEXITED(status))
                code = WEXITSTATUS(status);
        } else {
            EndProcess(pid);
        }
    }
    // Runs after a failed spawn or a timeout too: the caller then gets an empty text, or what was
    // written before the kill.
    if (output != nullptr)
        *output = ReadText(file);
    std::filesystem::remove(file);
    return code;
}

Program::~Program() {
    Kill();
}

bool Program::Start(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& logPath) {
    // Ends an earlier child first, since its process id is about to be overwritten.
    Kill();
    FPid = SpawnProcess({path}, overrides, logPath);
    FEnded = false;
    return FPid > 0;
}

bool Program::Wait(unsigned timeoutMs, int& exitCode) {
    if (FPid <= 0 && !FEnded)
        return false;
    if (!FEnded) {
        if (!WaitForExit(FPid, timeoutMs, FStatus))
            return false;
        FEnded = true;
        // Forgets the id once reaped, because the system may give it to another process that Kill
        // would then signal.
        FPid = -1;
    }
    exitCode = WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
    return true;
}

bool Program::Running() {
    int code = 0;
    // This look may reap the child, but Wait stores the status, so a later Wait still gets the
    // exit code.
    return FPid > 0 && !Wait(0, code);
}

void Program::Kill() {
    if (FPid > 0 && !FEnded) {
        EndProcess(FPid);
        FEnded = true;
    }
    FPid = -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The program's name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Numbering starts at 3, the state, since the id and the name are already passed; 14 and 15
    // are user and system time in clock ticks. At 100 ticks a second, 250 and 50 give 3.0 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
