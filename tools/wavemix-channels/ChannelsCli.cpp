/*
 * Sorts the arguments of wavemix-channels into flags and operands in one pass, and holds the help
 * text. Operands are counted only after that pass, so a help or version request wins over a
 * missing or surplus operand. Faults leave as UsageError, never as a half-filled result.
 */
#include "tools/wavemix-channels/ChannelsCli.h"

ChannelsCommandLine ParseChannelsCommandLine(const std::vector<std::string>& args) {
    ChannelsCommandLine line;
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            // From here on "-x", "--help" and even a second "--" are operands.
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (options && arg == "--version") {
            line.version = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // Thrown at once, so "--help --bad" fails too. A lone "-" is too short for this test
            // and becomes an operand.
            throw UsageError("unknown option '" + arg + "'");
        } else {
            operands.push_back(arg);
        }
    }
    // Layout and component stay empty here, even when operands were given.
    if (line.help || line.version)
        return line;
    if (operands.empty())
        throw UsageError("no layout given");
    if (operands.size() > 2)
        throw UsageError("too many arguments (give LAYOUT and at most one COMPONENT)");
    line.layout = operands[0];
    if (operands.size() == 2) {
        // An empty component stands for the layout's only TWaveMix, so an explicit "" must not
        // pass as one left out.
        if (operands[1].empty())
            throw UsageError("the component name is empty");
        line.component = operands[1];
    }
    return line;
}

const char* ChannelsUsage() {
    return "Usage: wavemix-channels LAYOUT [COMPONENT]\n"
           "Edits the Channels mask of a TWaveMix component in the stored layout LAYOUT with a\n"
           "dialog of eight check boxes, one per mixer channel 0 to 7. COMPONENT names the\n"
           "component; without it the layout's only TWaveMix is meant.\n"
           "\n"
           "OK writes LAYOUT back with only that component's Channels line changed (added at\n"
           "the end of its section when it had none); Cancel, Escape and the close box write\n"
           "nothing. Keys: Tab moves through the channels, then OK and Cancel; Space ticks the\n"
           "focused box; Return is OK.\n"
           "\n"
           "  -h, --help  show this help and exit\n"
           "  --version   show the version and exit\n"
           "\n"
           "Exit status: 0 after OK or Cancel, 1 when the layout cannot be read, written or\n"
           "used, 2 for a wrong command line.\n";
}
