#pragma once
// A private X server and the programs a test drives on it, each ended by its process id.
//
//   XServer x;
//   ASSERT_TRUE(x.Start()) << x.Error();        // Xvfb on a free display; DISPLAY is set
//   Program toy;
//   toy.Start(folder + "/lumeko2", {"WAVEOUT_DRIVER=alsa"}, folder + "/toy.log");
//   std::string window = WaitForWindow("Ｌｕｍｅｋｏ ver1.0", 15000);
//   Click(window, 74, 334);                      // a real click of the X server
//
// Needs the packages xvfb, x11-utils (xdpyinfo), xdotool and imagemagick (import).
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a command to its end (killed after timeoutMs) and answers its exit code (-1 when it
// could not run or was killed); its standard output goes to `output` when given.
int RunCommand(const std::vector<std::string>& args, std::string* output = nullptr,
               unsigned timeoutMs = 10000);

class Program {
public:
    Program() = default;
    ~Program(); // kills the program when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts `path` with this process's environment and the overrides ("NAME=value"; "NAME="
    // alone removes the variable), its output and errors into logPath.
    bool Start(const std::string& path, const std::vector<std::string>& overrides,
               const std::string& logPath);
    // Waits until it has ended; answers its exit code, -1 when it was ended by a signal, or
    // nothing (false) when it still runs after timeoutMs.
    bool Wait(unsigned timeoutMs, int& exitCode);
    bool Running();
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

class XServer {
public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb on a display it picks itself, waits until it answers and sets DISPLAY.
    bool Start();
    void Stop();
    const std::string& Error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string savedDisplay_;
    bool hadDisplay_ = false;
    std::string error_;
};

// Windows whose name matches `pattern` (a regular expression), as xdotool ids.
std::vector<std::string> FindWindows(const std::string& pattern);
// The first window whose name matches, once it exists; empty after timeoutMs.
std::string WaitForWindow(const std::string& pattern, unsigned timeoutMs);
// True once no window matches `pattern` any more, false after timeoutMs.
bool WaitForNoWindow(const std::string& pattern, unsigned timeoutMs);

// Moves the pointer to (x, y) of the window and clicks the left button, once per entry of
// `points`, all in one command, as fast as the server takes them; `pauseMs` between clicks.
bool Click(const std::string& window, const std::vector<std::pair<int, int>>& points,
           unsigned pauseMs = 0);
bool Click(const std::string& window, int x, int y);
// Gives the window the keyboard focus and presses `key` (an X key name such as Return).
bool PressKey(const std::string& window, const std::string& key);
// The window's pixels, 8-bit RGB, row by row; empty when it cannot be read.
std::vector<unsigned char> Screenshot(const std::string& window);

using Clock = std::chrono::steady_clock;
void SleepMs(unsigned ms);
