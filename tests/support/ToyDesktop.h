#pragma once
// The built toy on a private X server with a private sound server behind ALSA's default device,
// for tests that drive it as a user would (Desktop.h, PulseServer.h). Each case gets a folder of
// its own, in which the toy is installed; everything is ended and removed in TearDown.
#include "tests/support/Desktop.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Window names, as patterns: the main window, and every box (it carries the application title).
inline const char* const kMainWindow = "Ｌｕｍｅｋｏ ver1\\.0";
inline const char* const kBox = "^Ｌｕｍｅｋｏ２$";
// Centres of the two buttons in the window.
inline const std::pair<int, int> kDarui{74, 334};
inline const std::pair<int, int> kNaku{226, 334};

// The toy's rate: a sink that may choose runs at it, so nothing is resampled on the way.
inline constexpr unsigned kToyRate = 11025;

// Each server as the toy's sound tests run it: at the toy's rate where the server lets the sink
// choose (PulseAudio's tuned sink), mono where the recording is (PipeWire's graph runs at 48 kHz).
// Started through the server's own type, so that a server run as users run it (SoundServers.h)
// keeps its own sink.
template <class Server> bool StartToyServer(Server& server) {
    typename Server::Options options;
    if constexpr (std::is_base_of_v<PulseServer, Server>)
        options.sinkRate = kToyRate;
    else
        options.sinkChannels = 1;
    return server.Start(options);
}

class ToyDesktopTest : public ::testing::Test {
protected:
    // The folder (/tmp/<stem>-XXXXXX) and the X server.
    void StartDesktop(const char* stem) {
        FTemp.emplace(stem);
        FFolder = FTemp->Folder();
        ASSERT_TRUE(FX.Start()) << FX.Error();
    }

    void TearDown() override {
        FToy.Kill();
        FPulse.Stop();
        FX.Stop();
        FTemp.reset();
    }

    // The built toy and the given files beside it (its sounds) in `folder`, with a record of no
    // starts yet (so no greeting and no error box comes up at its start).
    static void InstallToy(const std::filesystem::path& folder,
                           const std::vector<const char*>& files) {
        const std::filesystem::path built = std::filesystem::path(LUMEKO_BINARY_DIR) / "app";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(built / "lumeko2", folder / "lumeko2");
        for (const char* file : files)
            std::filesystem::copy_file(built / file, folder / file);
        std::ofstream(folder / "my.dat", std::ios::binary) << "\r\n0\r\n0\r\n0\r\n0\r\n";
    }

    // Starts the toy installed in `folder` on ALSA's default device, with the overrides of the
    // environment in `env`, and answers its main window once it is up and has settled.
    std::string StartToy(const std::filesystem::path& folder,
                         const std::vector<std::string>& env = {}) {
        std::vector<std::string> overrides = {"WAVEOUT_DRIVER=alsa", "QT_QPA_PLATFORM=xcb"};
        overrides.insert(overrides.end(), env.begin(), env.end());
        EXPECT_TRUE(
            FToy.Start((folder / "lumeko2").string(), overrides, (folder / "toy.log").string()));
        std::string window = WaitForWindow(kMainWindow, 20000);
        EXPECT_FALSE(window.empty()) << ReadText(folder / "toy.log");
        SleepMs(300); // let it draw and settle
        return window;
    }

    // Watches for boxes for `ms`, dismissing each one; answers how many came up, and keeps the
    // most that were up at once in FMostBoxesAtOnce.
    unsigned DismissBoxesFor(unsigned ms) {
        unsigned boxes = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            std::vector<std::string> up = FindWindows(kBox);
            FMostBoxesAtOnce = std::max(FMostBoxesAtOnce, up.size());
            if (!up.empty()) {
                ++boxes;
                PressKey(up.back(), "Return");
                WaitForNoWindow(kBox, 1000);
                continue;
            }
            SleepMs(100);
        }
        return boxes;
    }

    std::optional<TempFolder> FTemp;
    std::filesystem::path FFolder;
    XServer FX;
    PulseServer FPulse;
    Program FToy;
    std::size_t FMostBoxesAtOnce = 0;
};
