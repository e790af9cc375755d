#pragma once
// The surroundings of a mixer test on the manually clocked device: a settings folder of the
// test's own, named by WINDIR (so no settings file of the machine is read), and the device
// installed; both given back at the end.
#include "platform/waveout/ManualDevice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class ManualSettings {
public:
    // Makes the folder /tmp/<stem>-XXXXXX, points WINDIR at it and installs the device; false,
    // with nothing changed, when the folder cannot be made.
    bool Begin(const char* stem) {
        std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return false;
        FFolder = pattern;
        setenv("WINDIR", pattern.c_str(), 1);
        ManualDevice::Install();
        return true;
    }
    // Uninstalls the device, unsets WINDIR and removes the folder.
    void End() {
        if (FFolder.empty())
            return;
        ManualDevice::Uninstall();
        unsetenv("WINDIR");
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
        FFolder.clear();
    }
    const std::filesystem::path& Folder() const { return FFolder; }
    // Writes "WAVEMIX.INI" into the folder.
    void WriteIni(const std::string& text) const {
        std::ofstream(FFolder / "WAVEMIX.INI", std::ios::binary) << text;
    }

private:
    std::filesystem::path FFolder;
};
