#pragma once
// Runs the built wavemix program as a child process, as a user would from a shell, and builds
// the small wave files the cases feed it.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ToolResult {
    int status = -1;     // exit status; -1 when it ended by a signal
    int signal = 0;      // the signal that ended it
    std::string out;     // standard output
    std::string err;     // standard error
    bool killed = false; // still running at the time limit, and killed then
};

// The environment changes for the child: a value sets the variable, nothing removes it.
using ToolEnv = std::map<std::string, std::optional<std::string>>;

// Runs the program to its end; one still running after limitMs is killed (a hang fails the
// case instead of the whole test binary).
ToolResult RunTool(const std::vector<std::string>& args, const ToolEnv& env = {},
                   int limitMs = 60000);

// The same as the user `user` (its own group, no others); the caller must be root. Status 126
// and a line on standard error when the switch fails.
ToolResult RunToolAs(uid_t user, const std::vector<std::string>& args, const ToolEnv& env = {},
                     int limitMs = 60000);

// Starts the program with its output thrown away; the caller waits for it with WaitTool.
pid_t StartTool(const std::vector<std::string>& args, const ToolEnv& env = {});
ToolResult WaitTool(pid_t pid);

// A RIFF WAVE file of PCM samples as given (8-bit unsigned or 16-bit signed little-endian bytes).
std::string WaveBytes(unsigned channels, unsigned rate, unsigned bits, const std::string& data);

// What a WAVE file written by the tool must hold: the 44-byte header, the data, the pad byte.
struct WaveParts {
    std::string header;
    std::string data;
    std::string tail; // after the data chunk's size: the pad byte, if any
};
WaveParts SplitWave(const std::string& file);
