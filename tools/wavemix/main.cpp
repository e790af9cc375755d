// wavemix: the mixer's command-line tool.
#include "tools/wavemix/Cli.h"
#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Interrupt.h"

#include "platform/files/StandardOutput.h"
#include "platform/text/CodePage1252.h"
#include "platform/text/MessageText.h"
#include "platform/waveout/PluginIdentity.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Reports a misuse with a hint at the help that fits: "render" gives "wavemix render --help", an
// empty command the general "wavemix --help". Standard output is flushed first, so that text
// already printed comes before the message where both go to one terminal.
int Usage(const std::string& command, const std::string& message) {
    std::fflush(stdout);
    std::string hint = command.empty() ? "wavemix --help" : "wavemix " + command + " --help";
    std::fprintf(stderr, "wavemix: %s\nTry '%s' for more information.\n",
                 EscapedText(message).c_str(), EscapedText(hint).c_str());
    return EXIT_USAGE;
}

// One line on standard error; names in it may hold any bytes, control bytes are escaped.
int Failed(const std::string& message) {
    std::fflush(stdout);
    // The line break is added after the escaping, which would otherwise be given it as a control
    // byte.
    const std::string line = EscapedText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return EXIT_FAILED;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
    const char* usage = CommandUsage(command);
    // The usage text doubles as the list of known commands. A command that has one but no branch
    // below would run as play.
    if (!usage)
        throw UsageError("unknown command '" + command + "'");
    CommandLine line = ParseCommandLine(args, command == "render");
    // Help is answered before the command runs, so it needs no operands.
    if (line.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (command == "info")
        return RunInfo(line);
    if (command == "convert")
        return RunConvert(line);
    if (command == "render")
        return RunRender(line);
    return RunPlay(line);
}

int Main(const std::vector<std::string>& args) {
    if (args.empty())
        return Usage("", "no command given");
    const std::string& first = args[0];
    if (first.empty())
        return Usage("", "an empty argument is not a command");
    if (first == "--help" || first == "-h") {
        std::fputs(ProgramUsage(), stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("wavemix %s\n", WAVEMIX_VERSION);
        return 0;
    }
    // A leading option leaves the command empty, and the throw below then ends in the general
    // hint.
    std::string command = first[0] == '-' ? "" : first;
    try {
        if (command.empty())
            throw UsageError("unknown option '" + first + "'");
        return Run(command, std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const Interrupted&) {
        // The guard is gone by now, but its destructor leaves the recorded signal alone, so the
        // status still fits: SIGTERM, 15, gives 143.
        return InterruptStatus();
    } catch (const UsageError& error) {
        // An unknown command has no help of its own, so it gets the general hint.
        return Usage(CommandUsage(command) ? command : "", error.what());
    } catch (const EWaveMixError& error) {
        // The mixer's message alone on its line, for a UTF-8 terminal, control bytes escaped.
        return Failed(Utf8FromCodePage1252(error.Message()));
    } catch (const ToolError& error) {
        return Failed(std::string("wavemix: ") + error.what());
    } catch (const std::bad_alloc&) {
        return Failed("wavemix: out of memory");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the plugins read it from the environment at their first open.
    waveout::PlayAs({"wavemix", "audio-x-generic", nullptr, "wavemix play"});
    const int status = Main(std::vector<std::string>(argv + 1, argv + argc));
    // The status passes through the finishing of standard output, whose answer is what the program
    // exits with.
    return FinishStandardOutput("wavemix", status);
}
