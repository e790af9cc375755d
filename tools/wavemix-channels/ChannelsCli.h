#pragma once
// The command line of wavemix-channels: LAYOUT [COMPONENT], --help, --version. A fault of the
// command line is a UsageError, which the program reports with exit code 2.
#include <stdexcept>
#include <string>
#include <vector>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChannelsCommandLine {
    bool help = false;
    bool version = false;
    std::string layout;
    std::string component; // empty: the layout's only TWaveMix
};

// `args` without the program's name. "--" ends the options.
ChannelsCommandLine ParseChannelsCommandLine(const std::vector<std::string>& args);

const char* ChannelsUsage();
