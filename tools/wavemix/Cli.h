#pragma once
// The command line of the wavemix tool: the options the sub-commands share and the PLAY requests
// of `render`. Every fault of the command line is a UsageError, which the program reports with
// exit code 2.
#include <wavemix/WaveMix.h>

#include <stdexcept>
#include <string>
#include <vector>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the tool itself (not of the mixer), such as an output file that cannot be written.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session's output format as asked for on the command line. What is not asked for is left
// to "WAVEMIX.INI" and the mixer's defaults.
struct FormatOptions {
    WORD rateCode = 0; // 11, 22 or 44; 0 when --rate was not given
    bool stereo = false;
};

struct CommandLine {
    FormatOptions format;
    std::string out;                   // --out, for render
    std::vector<std::string> operands; // files or PLAY requests, in the order given
    bool help = false;                 // --help after the sub-command
};

// Parses what follows the sub-command's name. Options and operands may be mixed; "--" ends the
// options. withOut: the sub-command takes --out.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool withOut);

// The MixConfig that asks the mixer for exactly what the options give.
MixConfig MakeMixConfig(const FormatOptions& format);

// One PLAY request of render: CH:FILE, CH:FILE*LOOPS, or timed CH:FILE[*LOOPS]@MS[/FLAGS].
struct PlayOperand {
    LONG channel = 0;
    std::string file;
    WORD loops = 0;
    bool timed = false;
    DWORD ms = 0;    // timed: milliseconds of output played before the request is made
    DWORD flags = 0; // timed: PLAY_ATONCE, PLAY_REPLACEQUEUE, PLAY_LEASTUSEDCHANNEL
};

// The longest time a timed request may name: six hours, so that the stream positions of the
// fastest format (88200 bytes a second) stay within their signed 32 bits.
inline constexpr DWORD MAX_REQUEST_MS = 6u * 3600u * 1000u;

PlayOperand ParsePlayOperand(const std::string& text);

// The help texts: the program's, and each sub-command's (nullptr for an unknown name).
const char* ProgramUsage();
const char* CommandUsage(const std::string& command);
