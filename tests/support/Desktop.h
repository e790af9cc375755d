#pragma once
// A private X server and the windows of the programs a test drives on it (Process.h).
//
//   XServer x;
//   ASSERT_TRUE(x.Start()) << x.Error();        // Xvfb on a free display; DISPLAY is set
//   Program toy;
//   toy.Start(folder + "/lumeko2", {"WAVEOUT_DRIVER=alsa"}, folder + "/toy.log");
//   std::string window = WaitForWindow("Ｌｕｍｅｋｏ ver1.0", 15000);
//   Click(window, 74, 334);                      // a real click of the X server
//
// Needs the packages xvfb, x11-utils (xdpyinfo), xdotool and imagemagick (import).
#include "tests/support/Process.h"

#include <string>
#include <sys/types.h>
#include <vector>

class XServer {
public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb on a display it picks itself, waits until it answers and sets DISPLAY.
    bool Start();
    void Stop();
    const std::string& Error() const { return FError; }

private:
    pid_t FPid = -1;
    std::string FSavedDisplay;
    bool FHadDisplay = false;
    std::string FError;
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
