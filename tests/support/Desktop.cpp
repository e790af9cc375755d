/*
 * Runs a private Xvfb and works the windows on it by starting command-line tools (xdpyinfo,
 * xdotool, import) as child processes. XServer::Start puts the new display into this process's
 * DISPLAY, and the window functions name no display of their own, so they reach whichever server
 * DISPLAY names at that moment. Window ids travel as the decimal strings that xdotool prints, from
 * FindWindows on into Click, PressKey and Screenshot.
 */
#include "tests/support/Desktop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

bool XServer::Start() {
    Stop();
    int fds[2];
    if (::pipe(fds) != 0) {
        FError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string log = TempFile("e2e-xvfb");
    // Xvfb inherits the write end of the pipe. The parent closes its own copy right after the
    // spawn, so that an Xvfb that dies early shows up as end of file instead of costing the full
    // 20 seconds.
    FPid = SpawnProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         "1024x768x24", "-nolisten", "tcp", "-noreset"},
                        {}, log);
    ::close(fds[1]);
    if (FPid <= 0) {
        ::close(fds[0]);
        FError = "cannot start Xvfb";
        return false;
    }
    // Xvfb writes the display number it took, then a newline.
    std::string number;
    // The number may arrive in pieces and counts as whole only with its newline. Reads do not
    // block, so a silent server cannot hold the loop past the deadline.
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
    std::filesystem::remove(log);
    if (number.find('\n') == std::string::npos) {
        FError = "Xvfb reported no display";
        Stop();
        return false;
    }
    number = number.substr(0, number.find('\n'));
    // An unset DISPLAY is remembered apart from an empty one, so that Stop removes the variable
    // instead of leaving it empty.
    const char* old = std::getenv("DISPLAY");
    FHadDisplay = old != nullptr;
    FSavedDisplay = old != nullptr ? old : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    for (int i = 0; i < 100; ++i) {
        if (RunCommand({"xdpyinfo"}, nullptr, 5000) == 0)
            return true;
        SleepMs(100);
    }
    FError = "display :" + number + " does not answer";
    Stop();
    return false;
}

void XServer::Stop() {
    // FPid goes back to -1 below, so a second call, or the destructor after a Stop, leaves DISPLAY
    // alone.
    if (FPid > 0) {
        EndProcess(FPid);
        FPid = -1;
        if (FHadDisplay)
            ::setenv("DISPLAY", FSavedDisplay.c_str(), 1);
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
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            windows.push_back(line);
    return windows;
}

std::string WaitForWindow(const std::string& pattern, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches before looking at the clock, so even a timeout of 0 makes one attempt.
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

bool Click(const std::string& window, const std::vector<std::pair<int, int>>& points,
           unsigned pauseMs) {
    std::vector<std::string> args = {"xdotool"};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && pauseMs > 0) {
            std::ostringstream seconds;
            // xdotool's sleep takes seconds: a pauseMs of 50 becomes 0.05. No pause precedes the
            // first click.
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
    // With --sync xdotool waits for the focus to arrive before it sends the key, which would
    // otherwise go to the window focused earlier.
    return RunCommand({"xdotool", "windowfocus", "--sync", window, "key", key}) == 0;
}

std::vector<unsigned char> Screenshot(const std::string& window) {
    const std::string file = TempFile("e2e-shot");
    std::vector<unsigned char> pixels;
    // The rgb: prefix makes import write bare samples without a header, three bytes a pixel: a
    // window of 100 by 50 gives 15000 bytes.
    if (RunCommand({"import", "-window", window, "-depth", "8", "rgb:" + file}) == 0) {
        std::string bytes = ReadText(file);
        pixels.assign(bytes.begin(), bytes.end());
    }
    std::filesystem::remove(file);
    return pixels;
}
