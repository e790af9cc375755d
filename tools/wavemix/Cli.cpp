/*
 * Turns the words of the command line into the structures the sub-commands work from, and holds
 * the help texts. ParseCommandLine separates options from operands and leaves the operands
 * uninterpreted; ParsePlayOperand takes a single PLAY text apart, and MakeMixConfig translates the
 * format options for the mixer. Nothing is kept between calls and no file is opened here. A fault
 * is thrown as UsageError, so a caller never receives a half-filled result.
 */
#include "tools/wavemix/Cli.h"

#include <cstdint>
#include <optional>

namespace {

// A decimal number of at most `limit`, digits only (no sign, no blanks, no hex).
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t limit) {
    // Without this an empty text would read as 0, and ":a.wav" would mean channel 0.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // `value` is at most `limit` before each step, so this cannot wrap for the limits used in
        // this file, the largest being 21600000. Leading zeros are accepted: "007" gives 7.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return std::nullopt; // also keeps a long run of digits from overflowing
    }
    if (value > limit)
        return std::nullopt;
    return value;
}

// Only the three exact spellings pass, so "022" and "22050" are refused and stoi cannot fail.
WORD ParseRate(const std::string& text) {
    if (text == "11" || text == "22" || text == "44")
        return static_cast<WORD>(std::stoi(text));
    throw UsageError("invalid rate '" + text + "' (use 11, 22 or 44)");
}

// Splits at the commas and combines the flags: "atonce,lru" yields "atonce" from position 0, then
// "lru" from position 7. A repeated name changes nothing, while an empty one, as in "atonce,,lru",
// is refused as unknown. `play` is the whole operand and serves only the message.
DWORD ParseFlags(const std::string& text, const std::string& play) {
    DWORD flags = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string name =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "atonce")
            flags |= PLAY_ATONCE;
        else if (name == "replace")
            flags |= PLAY_REPLACEQUEUE;
        else if (name == "lru")
            flags |= PLAY_LEASTUSEDCHANNEL;
        else
            throw UsageError("unknown play flag '" + name + "' in '" + play +
                             "' (use atonce, replace, lru)");
        if (comma == std::string::npos)
            return flags;
        start = comma + 1;
    }
}

// Checks the shape without a limit, so that a time with too many digits is reported as out of
// range instead of being taken for part of a file name.
bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Tells only whether the text could be a flag list; ParseFlags judges the names. Empty text is
// refused, so in "a.wav@5/" the whole text stays the file name.
bool IsLowerWordList(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || c == ','))
            return false;
    return true;
}

// What follows a '*' reads as the rest of a file name when it holds a folder or ends in an
// extension (".wav"); anything else after the last '*' is meant as a loop count.
bool IsFileNameTail(const std::string& text) {
    if (text.find('/') != std::string::npos)
        return true;
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot + 1 == text.size())
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // An extension has to begin with a letter, so "2.5" after a '*' is a faulty loop count and not
    // a file name, while "b.mp3" is a file name.
    if (!letter(text[dot + 1]))
        return false;
    for (std::size_t i = dot + 1; i < text.size(); ++i)
        if (!letter(text[i]) && !digit(text[i]))
            return false;
    return true;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, bool withOut) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than two characters and so counts as an operand, as does
        // everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        // Holds a value attached to the option itself. "--out=" gives an empty value, which
        // differs from none: the next argument is then not taken.
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) { // -r22, -oFILE
            // Everything after the second character is the value, so short options cannot be
            // bundled: "-sr22" fails because -s takes no value.
            name = arg.substr(0, 2);
            value = arg.substr(2);
        }
        // Falls back to the next argument and moves the loop's index past it, so it may be called
        // just once for an option. That argument is taken even if it begins with '-': "--out
        // --stereo" names a file "--stereo".
        auto takeValue = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                throw UsageError("option '" + name + "' needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (value)
                throw UsageError("option '" + name + "' takes no value");
        };
        if (name == "--help" || name == "-h") {
            noValue();
            // Parsing goes on after --help, so a faulty option behind it is still an error.
            line.help = true;
        } else if (name == "--stereo" || name == "-s") {
            noValue();
            line.format.stereo = true;
        } else if (name == "--rate" || name == "-r") {
            line.format.rateCode = ParseRate(takeValue());
        } else if (withOut && (name == "--out" || name == "-o")) {
            line.out = takeValue();
            if (line.out.empty())
                throw UsageError("option '" + name + "' needs a file name");
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    return line;
}

// Each flag marks the field beside it as requested. A field whose option was not given stays zero
// with its flag unset; there is no explicit request for mono.
MixConfig MakeMixConfig(const FormatOptions& format) {
    MixConfig config{};
    config.Size = sizeof(MixConfig);
    if (format.stereo) {
        config.Flags |= MIXCONFIG_USE_CHANNELS;
        config.OutputChannels = 2;
    }
    if (format.rateCode != 0) {
        config.Flags |= MIXCONFIG_USE_RATE;
        config.RateCode = format.rateCode;
    }
    return config;
}

// Takes the operand apart from both ends. "3:drum.wav*2@1500/atonce" gives channel 3 at the first
// colon, then time 1500 with PLAY_ATONCE from the last '@', then 2 loops from the last '*',
// leaving "drum.wav". Later colons belong to the file name.
PlayOperand ParsePlayOperand(const std::string& text) {
    PlayOperand play;
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError("play '" + text + "' is not CH:FILE");
    auto channel = ParseNumber(text.substr(0, colon), MIX_CHANNELS - 1);
    if (!channel)
        throw UsageError("invalid channel in '" + text + "' (use 0 to 7)");
    play.channel = static_cast<LONG>(*channel);
    std::string rest = text.substr(colon + 1);

    // The suffixes are taken from the right and only when they have their exact shape, so a
    // file name may hold any of the marks itself.
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        std::string when = rest.substr(at + 1);
        std::string flags;
        std::size_t slash = when.find('/');
        if (slash != std::string::npos) {
            flags = when.substr(slash + 1);
            when.resize(slash);
        }
        if (IsDigits(when) && (slash == std::string::npos || IsLowerWordList(flags))) {
            auto ms = ParseNumber(when, MAX_REQUEST_MS);
            if (!ms)
                throw UsageError("time out of range in '" + text + "' (at most " +
                                 std::to_string(MAX_REQUEST_MS) + " ms)");
            play.timed = true;
            play.ms = static_cast<DWORD>(*ms);
            if (slash != std::string::npos)
                play.flags = ParseFlags(flags, text);
            // The time has to go before the loop count is looked for: in "a.wav*2@1500/lru" the
            // text after '*' would otherwise hold a '/' and pass for a file name.
            rest.resize(at);
        }
    }
    if (auto star = rest.rfind('*');
        star != std::string::npos && !IsFileNameTail(rest.substr(star + 1))) {
        // The limit leaves LOOPS_FOREVER itself out of reach. A '*' with nothing after it arrives
        // here as empty text and is an error.
        auto loops = ParseNumber(rest.substr(star + 1), LOOPS_FOREVER - 1);
        if (!loops)
            throw UsageError("invalid loop count in '" + text + "' (use 0 to 65534)");
        play.loops = static_cast<WORD>(*loops);
        rest.resize(star);
    }
    // Checked after the suffixes are gone, so "0:*2" and "0:@5" are caught as well as "0:".
    if (rest.empty())
        throw UsageError("play '" + text + "' names no file");
    play.file = rest;
    return play;
}

const char* ProgramUsage() {
    return "Usage: wavemix COMMAND [OPTION]... ARGUMENT...\n"
           "The real-time wave mixer's command-line tool.\n"
           "\n"
           "Commands:\n"
           "  info     show the format of wave files and their length once converted\n"
           "  convert  convert a wave file to the mixer's output format\n"
           "  render   mix plays offline into a wave file, exactly and repeatably\n"
           "  play     play up to eight wave files at once on the sound device\n"
           "\n"
           "Options of every command:\n"
           "  -r, --rate 11|22|44  output at 11025, 22050 or 44100 samples a second\n"
           "  -s, --stereo         stereo output\n"
           "  -h, --help           show a command's help and exit\n"
           "\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Without --rate and --stereo the format comes from \"WAVEMIX.INI\" and the mixer's\n"
           "defaults (11025 samples a second, mono). `play` uses the device WAVEOUT_DRIVER\n"
           "selects (ALSA's default device when unset); the other commands need no device.\n"
           "\n"
           "Exit status: 0 on success, 1 when the mixer, a file or the sound device fails,\n"
           "2 for a wrong command line, 128 and the signal's number when stopped by Ctrl-C\n"
           "(130), SIGTERM or SIGHUP.\n";
}

// The ranges and flag names in these texts are written out by hand, so a change to the limits or
// names accepted above has to be repeated here.
const char* CommandUsage(const std::string& command) {
    if (command == "info")
        return "Usage: wavemix info [--rate 11|22|44] [--stereo] FILE...\n"
               "One line a file: its source format (bits, channels, rate, data bytes) and its\n"
               "length once converted to the session's format. A file that fails gets the\n"
               "mixer's message on its line, and the exit status is 1.\n";
    if (command == "convert")
        return "Usage: wavemix convert [--rate 11|22|44] [--stereo] IN OUT\n"
               "Loads IN as the mixer does and writes its converted samples to OUT, an 8-bit\n"
               "PCM WAVE file in the session's format (default 11025 Hz mono).\n";
    if (command == "render")
        return "Usage: wavemix render --out OUT [--rate 11|22|44] [--stereo] PLAY...\n"
               "Mixes the plays offline and writes the stream, from its start to the end of\n"
               "the last play, to OUT as an 8-bit PCM WAVE file in the session's format.\n"
               "\n"
               "PLAY is one of\n"
               "  CH:FILE                    play FILE on channel CH (0 to 7)\n"
               "  CH:FILE*LOOPS              ... and LOOPS more times (0 to 65534)\n"
               "  CH:FILE[*LOOPS]@MS[/FLAGS] request it once MS milliseconds have played\n"
               "FLAGS is a comma list of atonce, replace and lru. What follows the last '*' is\n"
               "LOOPS unless it holds a '/' or ends in an extension such as \".wav\".\n"
               "\n"
               "Untimed plays all start together at the beginning, in the order given; plays on\n"
               "one channel follow each other. Timed requests are made in the order of MS.\n"
               "\n"
               "  -o, --out OUT  the file to write (required)\n";
    if (command == "play")
        return "Usage: wavemix play [--rate 11|22|44] [--stereo] FILE...\n"
               "Plays up to eight files at once, each on its own channel, on the sound device\n"
               "(WAVEOUT_DRIVER: pipewire, alsa, null, wav:PATH or none; when unset, PipeWire\n"
               "where its server answers, else ALSA), and exits when all have played.\n"
               "Ctrl-C stops at once (exit status 130). A device that stops playing or a\n"
               "recording that fails ends the play with status 1.\n";
    return nullptr;
}
