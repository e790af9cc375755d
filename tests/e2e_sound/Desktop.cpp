/*
 * Starts and ends child processes for desktop tests: a private Xvfb display, the program under
 * test, and short-lived tools such as xdotool, which find windows, click, press keys and take
 * pictures. Children are started through Spawn and reaped through WaitFor or EndProcess. The
 * display reaches them through this process's DISPLAY variable, copied at each spawn, so
 * XServer::Start must have succeeded before a program or window helper is used. XServer::Stop puts
 * the earlier DISPLAY back.
 */
#include "tests/e2e_sound/Desktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

// This process's environment with the overrides in place; of several overrides of one
// variable the last one counts.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Only the first '=' separates, so "A=b=c" gives the name A and the value "b=c".
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& o : overrides) {
        const std::size_t eq = o.find('=');
        if (eq == std::string::npos)
            continue;
        // An override with nothing after the '=' removes the variable: "DISPLAY=" leaves the child
        // without DISPLAY rather than with an empty one. An entry without '=' is ignored.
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

// Descriptors without close-on-exec (Xvfb's -displayfd pipe) pass to the child as they are.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
            const std::string& output) {
    // envp and argv hold pointers into the strings of env and args, so these must stay alive and
    // unchanged until posix_spawnp returns.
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
    // The actions run in the order they were added: descriptor 1 must already be the output file
    // when 2 is made a copy of it. Both then share one file offset, so errors and normal output
    // don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The result is the error number itself, not -1 with errno. The program is looked up in this
    // process's PATH, not in an overridden one.
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

// Waits for pid up to timeoutMs; true with its wait status once it has ended.
bool WaitFor(pid_t pid, unsigned timeoutMs, int& status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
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

// Reaps a child that has already ended without signalling it. Otherwise it gets SIGTERM and three
// seconds to finish, then SIGKILL, after which the wait may block because that signal can't be
// ignored.
void EndProcess(pid_t pid) {
    int status = 0;
    if (WaitFor(pid, 0, status))
        return;
    ::kill(pid, SIGTERM);
    if (!WaitFor(pid, 3000, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

std::string TempFile(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        ::close(fd);
    return pattern;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

void SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns the exit code, or -1 if the command could not start, was ended by a signal or ran past
// the timeout. The output holds stdout and stderr together, and is filled in even when the command
// fails.
int RunCommand(const std::vector<std::string>& args, std::string* output, unsigned timeoutMs) {
    const std::string file = TempFile("e2e-command");
    pid_t pid = Spawn(args, {}, file);
    int code = -1;
    if (pid > 0) {
        int status = 0;
        if (WaitFor(pid, timeoutMs, status)) {
            if (WIFEXITED(status))
                code = WEXITSTATUS(status);
        } else {
            EndProcess(pid);
        }
    }
    if (output != nullptr)
        *output = ReadFile(file);
    std::filesystem::remove(file);
    return code;
}

Program::~Program() {
    Kill();
}

bool Program::Start(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& logPath) {
    Kill();
    pid_ = Spawn({path}, overrides, logPath);
    ended_ = false;
    return pid_ > 0;
}

bool Program::Wait(unsigned timeoutMs, int& exitCode) {
    // After a failed start there is nothing to wait for. Once the program has ended, the kept
    // status answers further calls, since a child can be reaped only once.
    if (pid_ <= 0 && !ended_)
        return false;
    if (!ended_) {
        if (!WaitFor(pid_, timeoutMs, status_))
            return false;
        ended_ = true;
        pid_ = -1;
    }
    exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    return true;
}

// A look with timeout 0 that also reaps: if the program has ended, Wait stores its status, and a
// later Wait still gets the exit code.
bool Program::Running() {
    int code = 0;
    return pid_ > 0 && !Wait(0, code);
}

void Program::Kill() {
    if (pid_ > 0 && !ended_) {
        EndProcess(pid_);
        ended_ = true;
    }
    pid_ = -1;
}

bool XServer::Start() {
    Stop();
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string log = TempFile("e2e-xvfb");
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", "-noreset"},
                 {}, log);
    ::close(fds[1]);
    if (pid_ <= 0) {
        ::close(fds[0]);
        error_ = "cannot start Xvfb";
        return false;
    }
    // Xvfb writes the display number it took, then a newline.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        char c[16];
        ssize_t n = ::read(fds[0], c, sizeof c);
        if (n > 0)
            number.append(c, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else
            SleepMs(10);
    }
    ::close(fds[0]);
    // Xvfb keeps its open descriptor, so the log can lose its name while the server runs.
    std::filesystem::remove(log);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb reported no display";
        Stop();
        return false;
    }
    number = number.substr(0, number.find('\n'));
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    savedDisplay_ = old != nullptr ? old : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // Having a number doesn't prove that clients are served, so xdpyinfo must connect once.
    // DISPLAY has to be set before this, as the command inherits it.
    for (int i = 0; i < 100; ++i) {
        if (RunCommand({"xdpyinfo"}, nullptr, 5000) == 0)
            return true;
        SleepMs(100);
    }
    error_ = "display :" + number + " does not answer";
    Stop();
    return false;
}

void XServer::Stop() {
    if (pid_ > 0) {
        EndProcess(pid_);
        pid_ = -1;
        if (hadDisplay_)
            ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
}

std::vector<std::string> FindWindows(const std::string& pattern) {
    std::string out;
    RunCommand({"xdotool", "search", "--onlyvisible", "--name", pattern}, &out);
    std::vector<std::string> windows;
    std::istringstream lines(out);
    std::string line;
    // Error messages share the output with the window ids, so only lines made purely of digits
    // count. The exit code is not needed: no match simply gives an empty list.
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            windows.push_back(line);
    return windows;
}

std::string WaitForWindow(const std::string& pattern, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The search runs at least once, even with a timeout of 0.
    do {
        std::vector<std::string> windows = FindWindows(pattern);
        if (!windows.empty())
            return windows.front();
        SleepMs(50);
    } while (Clock::now() < deadline);
    return "";
}

bool WaitForNoWindow(const std::string& pattern, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (FindWindows(pattern).empty())
            return true;
        SleepMs(50);
    } while (Clock::now() < deadline);
    return false;
}

// All the clicks go into one xdotool call, so no process start falls between them. Two points with
// pauseMs 100 become: mousemove, click 1, sleep 0.1, mousemove, click 1. Coordinates are relative
// to the window.
bool Click(const std::string& window, const std::vector<std::pair<int, int>>& points,
           unsigned pauseMs) {
    std::vector<std::string> args = {"xdotool"};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && pauseMs > 0) {
            std::ostringstream seconds;
            seconds << pauseMs / 1000.0;
            args.insert(args.end(), {"sleep", seconds.str()});
        }
        args.insert(args.end(), {"mousemove", "--window", window, std::to_string(points[i].first),
                                 std::to_string(points[i].second), "click", "1"});
    }
    return RunCommand(args) == 0;
}

bool Click(const std::string& window, int x, int y) {
    return Click(window, {{x, y}});
}

bool PressKey(const std::string& window, const std::string& key) {
    // The key goes to whichever window has the focus, so --sync waits for the focus to change
    // first.
    return RunCommand({"xdotool", "windowfocus", "--sync", window, "key", key}) == 0;
}

// Returns headerless RGB, three bytes a pixel, so two pictures can be compared byte by byte; 200
// by 100 pixels give 60000 bytes. Empty if the capture failed.
std::vector<unsigned char> Screenshot(const std::string& window) {
    const std::string file = TempFile("e2e-shot");
    std::vector<unsigned char> pixels;
    if (RunCommand({"import", "-window", window, "-depth", "8", "rgb:" + file}) == 0) {
        std::string bytes = ReadFile(file);
        pixels.assign(bytes.begin(), bytes.end());
    }
    std::filesystem::remove(file);
    return pixels;
}
