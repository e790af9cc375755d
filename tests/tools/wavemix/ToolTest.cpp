// The wavemix program end to end: every sub-command's main path, its usage errors and a file
// that fails, with the mixes checked byte for byte against sums worked out by hand.
#include "tests/tools/wavemix/ToolRun.h"

#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include <wavemix/WaveMix.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Ends in a slash, so that a file name can be appended as it is.
const std::string FIXTURES = std::string(LUMEKO_SOURCE_DIR) + "/tests/fixtures/wave/";

// 8-bit samples that run through the whole range, so that sums clamp at both ends.
std::string Ramp(std::size_t size, unsigned step, unsigned offset) {
    // With step 7 and offset 0 the bytes go 0, 7, ... 252 and then wrap to 3, since 259 % 256 is
    // 3.
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((offset + i * step) % 256));
    return bytes;
}

// The expected stream: x from position 0 and y from `at`, summed around the silence 128 and
// clamped where both sound; 128 where neither does.
std::string Mix(const std::string& x, const std::string& y, std::size_t at) {
    // The stream ends with whichever sound ends last. With a of 2000 bytes and b of 3000 starting
    // at 2048 that is 5048 bytes, and the 48 between them are silence.
    std::size_t size = std::max(x.size(), at + y.size());
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // Each sound adds its distance from 128. Samples 200 and 250 give 128 + 72 + 122 = 322,
        // clamped to 255; samples 10 and 20 give -98, clamped to 0.
        int sum = 128;
        if (i < x.size())
            sum += static_cast<unsigned char>(x[i]) - 128;
        // The first test must come first: i - at is unsigned and would wrap to a huge number
        // before y starts.
        if (i >= at && i - at < y.size())
            sum += static_cast<unsigned char>(y[i - at]) - 128;
        out.push_back(static_cast<char>(std::clamp(sum, 0, 255)));
    }
    return out;
}

// Compares long byte strings without printing them: where they part, and their sizes.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    // If one string is the beginning of the other, this stops at the shorter one's size, and the
    // message names that as the first difference.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

// Gives each case a folder of its own with three 8-bit mono waves at 11025 Hz and an empty
// settings folder. Some cases count the folder's entries to find leftovers, so another file made
// in SetUp changes the numbers they expect. The strings a, b and c hold the bare samples from
// which the expected mixes are worked out.
class WavemixTool : public testing::Test {
protected:
    void SetUp() override {
        dir = FTemp.Path();
        // An empty settings folder: no user's "WAVEMIX.INI" changes what the cases expect.
        fs::create_directories(dir + "settings");
        // nullopt removes the variable in the child, so a driver set in the environment of the
        // test run does not reach the program; the cases that play set their own.
        env = {{"WINDIR", dir + "settings"}, {"WAVEOUT_DRIVER", std::nullopt}};
        a = Ramp(2000, 7, 0);
        b = Ramp(3000, 3, 200);
        c = Ramp(500, 11, 90);
        Write("a.wav", WaveBytes(1, 11025, 8, a));
        Write("b.wav", WaveBytes(1, 11025, 8, b));
        Write("c.wav", WaveBytes(1, 11025, 8, c));
    }
    void Write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before a program run reads it.
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }
    // Joins by plain appending, so dir has to end in a separator. A name may hold a folder, as in
    // "settings/WAVEMIX.INI".
    std::string Path(const std::string& name) const { return dir + name; }

    ToolResult Run(const std::vector<std::string>& args) { return RunTool(args, env); }

    // Renders and answers the data of OUT, after checking the run and OUT's header.
    std::string Render(const std::vector<std::string>& plays,
                       const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"render", "--out", Path("out.wav")};
        // The options go before the plays on the command line.
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& play : plays)
            args.push_back(play);
        ToolResult result = Run(args);
        // These are EXPECT and not ASSERT because a fatal assertion returns without a value, which
        // a function answering a string cannot do.
        EXPECT_EQ(result.status, 0) << result.err;
        // A run that succeeds but prints a warning fails here too.
        EXPECT_EQ(result.err, "");
        WaveParts parts = SplitWave(ReadFileString(Path("out.wav")));
        return parts.data;
    }

    TempFolder FTemp{"wavemix-tool"};
    std::string dir;
    ToolEnv env;
    std::string a, b, c;
};

TEST_F(WavemixTool, HelpAndVersion) {
    ToolResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with";
    // the other cases test their messages the same way.
    EXPECT_EQ(help.out.rfind("Usage: wavemix COMMAND", 0), 0u) << help.out;
    for (const char* command : {"info", "convert", "render", "play"}) {
        ToolResult own = Run({command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        EXPECT_EQ(own.out.rfind(std::string("Usage: wavemix ") + command, 0), 0u) << own.out;
    }
    ToolResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("wavemix ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
}

TEST_F(WavemixTool, UsageErrorsExitWithTwo) {
    // Two of the rows sit just past a limit: channel 8, and a loop count of 65535.
    // RenderStopsOnInterruptAndLeavesNothing gives 65534, which gets past the argument check and
    // fails with status 1 instead of 2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"mix"},
        {"--loud"},
        {"info"},
        {"info", "--rate", "16", Path("a.wav")},
        {"info", "--out", Path("x.wav"), Path("a.wav")},
        {"convert", Path("a.wav")},
        {"convert", Path("a.wav"), Path("b.wav"), Path("c.wav")},
        {"convert", "--rate"},
        {"render", "0:" + Path("a.wav")},
        {"render", "--out", Path("x.wav")},
        {"render", "--out", Path("x.wav"), "8:" + Path("a.wav")},
        {"render", "--out", Path("x.wav"), "0:" + Path("a.wav") + "*65535"},
        {"render", "--out", Path("x.wav"), "0:" + Path("a.wav") + "*-1"},
        {""},
        {"render", "--out", Path("x.wav"), "0:" + Path("a.wav") + "@5/soon"},
        {"play"},
        {"play", "a", "b", "c", "d", "e", "f", "g", "h", "i"},
    };
    for (const auto& args : cases) {
        std::string shown;
        // The joined arguments name the failing row in the trace, as the rows have no names of
        // their own.
        for (const std::string& arg : args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        ToolResult result = Run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind("wavemix: ", 0), 0u) << result.err;
        // The text before --help is left open, since it may differ between the program and a
        // sub-command.
        EXPECT_NE(result.err.find("--help' for more information."), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    // Checked once after the loop: none of the rows that name x.wav as their output may have made
    // it.
    EXPECT_FALSE(fs::exists(Path("x.wav")));
    EXPECT_EQ(Run({""}).err.rfind("wavemix: an empty argument is not a command\n", 0), 0u);
}

TEST_F(WavemixTool, InfoShowsSourceAndConvertedLength) {
    std::string stereo = FIXTURES + "pcm_2ch_16bit_44100.wav";
    ToolResult result = Run({"info", Path("a.wav"), stereo});
    EXPECT_EQ(result.status, 0) << result.err;
    // 2000 bytes at 11025 a second last 0.181 s. The stereo file has 176400 / 4 = 44100 frames,
    // which is one second, and so 11025 bytes in the default format.
    EXPECT_EQ(result.out, Path("a.wav") +
                              ": 8-bit mono 11025 Hz, 2000 data bytes; 2000 bytes as 8-bit mono "
                              "11025 Hz (0.181 s)\n" +
                              stereo +
                              ": 16-bit stereo 44100 Hz, 176400 data bytes; 11025 bytes as 8-bit "
                              "mono 11025 Hz (1.000 s)\n");

    // The rate is given in thousands, 22 standing for 22050 Hz: one second in stereo then takes
    // 22050 * 2 = 44100 bytes.
    ToolResult wide = Run({"info", "--rate", "22", "--stereo", stereo});
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out, stereo +
                            ": 16-bit stereo 44100 Hz, 176400 data bytes; 44100 bytes as 8-bit "
                            "stereo 22050 Hz (1.000 s)\n");
}

TEST_F(WavemixTool, InfoGivesAFailingFileItsMessageAndGoesOn) {
    std::string missing = Path("missing.wav");
    std::string notPcm = FIXTURES + "format_tag_3.wav";
    // The good file comes last, so its line shows that the two failures before it did not end the
    // run; the status still reports them.
    ToolResult result = Run({"info", missing, notPcm, Path("c.wav")});
    EXPECT_EQ(result.status, 1);
    // For info the messages belong to the listing and are expected on standard output, each after
    // the name of its file.
    EXPECT_EQ(result.out, missing + ": Failed to open wave file " + missing +
                              ": No such file or directory\n" + notPcm +
                              ": The file is not a PCM file\n" + Path("c.wav") +
                              ": 8-bit mono 11025 Hz, 500 data bytes; 500 bytes as 8-bit mono "
                              "11025 Hz (0.045 s)\n");
}

TEST_F(WavemixTool, AWaveThatDoesNotOpenSaysWhyAndNamesStayOnTheirLine) {
    ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0600), 0);
    fs::create_directory(Path("folder.wav"));
    // A link to itself, which the system gives up on with "Too many levels of symbolic links".
    fs::create_symlink(Path("loop.wav"), Path("loop.wav"));
    // A raw line break in the name would split the output line, and the escape character would
    // reach the terminal as a colour command.
    Write("odd\nname\033[31m.wav", WaveBytes(1, 11025, 8, c));
    struct Case {
        std::string file;
        std::string line; // what info says of it, after the name and ": "
    };
    // The @ stands for the file's name as the program prints it, filled in below.
    const Case cases[] = {
        {Path("missing.wav"), "Failed to open wave file @: No such file or directory"},
        {Path("folder.wav"), "Failed to open wave file @: Is a directory"},
        {Path("pipe.wav"), "Failed to open wave file @: not a regular file"},
        {Path("loop.wav"), "Failed to open wave file @: Too many levels of symbolic links"},
        {Path("odd\nname\033[31m.wav"),
         "8-bit mono 11025 Hz, 500 data bytes; 500 bytes as 8-bit mono 11025 Hz (0.045 s)"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.file);
        // Ten seconds instead of the usual limit: should the open of the FIFO wait for a writer,
        // the case fails soon.
        ToolResult result = RunTool({"info", one.file}, env, 10000);
        std::string shown = one.file;
        // Works out the printed form of the name: a line break becomes the two characters \n, and
        // the escape character becomes \x1b. The search ends because neither replacement contains
        // the character it replaces.
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"\n", "\\n"}, {"\033", "\\x1b"}})
            for (std::size_t at; (at = shown.find(from)) != std::string::npos;)
                shown.replace(at, from.size(), to);
        std::string line = one.line;
        if (std::size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, shown);
        EXPECT_EQ(result.out, shown + ": " + line + "\n");
    }
}

TEST_F(WavemixTool, ConvertWritesTheSamplesByteForByte) {
    // An odd number of samples in the session's own format: the file comes back as made, pad
    // byte included.
    std::string odd = Ramp(2001, 5, 3);
    Write("odd.wav", WaveBytes(1, 11025, 8, odd));
    ToolResult result = Run({"convert", Path("odd.wav"), Path("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    // Compares the whole file of 44 + 2001 + 1 = 2046 bytes, so the sizes in the header count as
    // well as the samples.
    EXPECT_TRUE(SameBytes(ReadFileString(Path("out.wav")), WaveBytes(1, 11025, 8, odd)));
    struct stat info {};
    ASSERT_EQ(stat(Path("out.wav").c_str(), &info), 0);
    // Group read is the sign looked for: content first made in a private 0600 file and then given
    // OUT's name would lack it. The test run's umask must leave that bit alone.
    EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "a new file gets the usual permissions";
}

TEST_F(WavemixTool, ConvertWritesWhatTheMixerLoads) {
    // Each row says the same thing twice, as options for the program and as a configuration for
    // the mixer; the two must be changed together.
    const std::pair<std::vector<std::string>, MixConfig> formats[] = {
        {{}, MixConfig{10, 0, 0, 0}},
        {{"--rate", "44", "--stereo"},
         MixConfig{10, MIXCONFIG_USE_RATE | MIXCONFIG_USE_CHANNELS, 2, 44}},
    };
    std::string source = FIXTURES + "pcm_1ch_16bit_22050.wav";
    for (const auto& [options, config] : formats) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source);
        args.push_back(Path("out.wav"));
        ToolResult result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;

        // The same file through the mixer in this process, in the same format.
        setenv("WINDIR", (dir + "settings").c_str(), 1);
        ManualDevice::Install();
        hMixSession session = WaveMixConfigInit(&config);
        MixWave* wave = WaveMixOpenWave(session, source.c_str(), nullptr, OPENWAVE_FILE);
        // The samples are copied out here because the wave is freed before they are compared.
        std::string samples(wave->Header.lpData, wave->Header.dwBufferLength);
        WaveMixActivate(session, 1);
        // The format is read while the session is active and supplies the channels and rate of the
        // expected header.
        PCMWAVEFORMAT format = ManualDevice::Format();
        WaveMixActivate(session, 0);
        // Taken down in the reverse order of the set-up: the wave, then its session, and the
        // device last.
        WaveMixFreeWave(session, wave);
        WaveMixCloseSession(session);
        ManualDevice::Uninstall();

        EXPECT_EQ(WORD{format.wBitsPerSample}, 8);
        std::string expected = WaveBytes(format.wf.nChannels, format.wf.nSamplesPerSec, 8, samples);
        EXPECT_TRUE(SameBytes(ReadFileString(Path("out.wav")), expected));
    }
}

TEST_F(WavemixTool, ConvertFailureLeavesTheOutputAlone) {
    // Content that is no wave file, so that any write to OUT shows, even one of a valid file.
    Write("out.wav", "keep me");
    std::string missing = Path("missing.wav");
    ToolResult result = Run({"convert", missing, Path("out.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Failed to open wave file " + missing + ": No such file or directory\n");
    EXPECT_EQ(ReadFileString(Path("out.wav")), "keep me");

    // Here the input opens and fails later, while its samples are read, and OUT must still be
    // untouched.
    ToolResult broken = Run({"convert", FIXTURES + "data_larger_than_file.wav", Path("out.wav")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "Failed to read data chunk\n");
    EXPECT_EQ(ReadFileString(Path("out.wav")), "keep me");

    ToolResult unwritable = Run({"convert", Path("a.wav"), Path("no/such/folder/out.wav")});
    EXPECT_EQ(unwritable.status, 1);
    // Just the beginning is compared, up to the name; the reason that follows it is left open.
    EXPECT_EQ(unwritable.err.rfind("wavemix: cannot write '" + Path("no/such/folder/out.wav"), 0),
              0u)
        << unwritable.err;
}

TEST_F(WavemixTool, AFifoAsInputFailsAtOnce) {
    // Nothing ever writes to it: an open that waits for a writer never returns.
    const std::string fifo = Path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string message = "Failed to open wave file " + fifo + ": not a regular file\n";
    // play gets a driver that needs no sound hardware, so the FIFO is what it fails on.
    env["WAVEOUT_DRIVER"] = "null";
    const std::vector<std::string> cases[] = {
        {"info", fifo},
        {"convert", fifo, Path("out.wav")},
        {"render", "-o", Path("out.wav"), "0:" + fifo},
        {"play", fifo},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        ToolResult result = RunTool(args, env, 10000);
        // Fatal, because a killed run has no status or message worth comparing.
        ASSERT_FALSE(result.killed) << "still waiting in the open of the FIFO";
        EXPECT_EQ(result.status, 1);
        // info puts the message on standard output after the file's name, the other commands put
        // it alone on standard error.
        EXPECT_EQ(args[0] == "info" ? result.out : result.err,
                  (args[0] == "info" ? fifo + ": " : std::string()) + message);
    }
    EXPECT_FALSE(fs::exists(Path("out.wav")));
}

TEST_F(WavemixTool, ConvertReplacesOnlyRegularFiles) {
    // A link stays a link: the file it names gets the samples, and keeps its permissions.
    Write("real.wav", "old");
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a file
    // made anew in its place would show.
    chmod(Path("real.wav").c_str(), 0640);
    fs::create_symlink(Path("real.wav"), Path("link.wav"));
    ToolResult result = Run({"convert", Path("c.wav"), Path("link.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    EXPECT_TRUE(SameBytes(ReadFileString(Path("real.wav")), WaveBytes(1, 11025, 8, c)));
    EXPECT_EQ(fs::status(Path("real.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ToolResult device = Run({"convert", Path("c.wav"), "/dev/null"});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "wavemix: cannot write '/dev/null': not a regular file\n");
    // Run as root, a program that renames its result over OUT would have turned the device into a
    // regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(WavemixTool, ConvertInPlace) {
    ToolResult result = Run({"convert", "--rate", "22", Path("a.wav"), Path("a.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    WaveParts parts = SplitWave(ReadFileString(Path("a.wav")));
    // Bytes 8 to 35 run from "WAVE" to the bits per sample. The RIFF size before them and the data
    // chunk after them depend on the length and are left out.
    EXPECT_EQ(parts.header.substr(8, 28), WaveBytes(1, 22050, 8, "").substr(8, 28));
    // 2000 samples at 11025 Hz become 4000 at 22050 Hz.
    EXPECT_EQ(parts.data.size(), 4000u);
}

TEST_F(WavemixTool, RenderSumsTwoChannelsClamped) {
    // b is 1000 bytes longer than a, so the stream must go on with b alone after a has ended.
    std::string data = Render({"0:" + Path("a.wav"), "1:" + Path("b.wav")});
    EXPECT_TRUE(SameBytes(data, Mix(a, b, 0)));
    // Header as a WAVE file of that stream in the session's format.
    EXPECT_TRUE(SameBytes(ReadFileString(Path("out.wav")), WaveBytes(1, 11025, 8, Mix(a, b, 0))));
}

TEST_F(WavemixTool, RenderPlaysOneChannelsQueueInTurn) {
    // The number after * counts the repeats and not the plays: *1 sounds a twice. c waits for both
    // on channel 0, which makes 4500 bytes, while b sounds on channel 1 from the start.
    EXPECT_TRUE(
        SameBytes(Render({"0:" + Path("a.wav") + "*1", "0:" + Path("c.wav"), "1:" + Path("b.wav")}),
                  Mix(a + a + c, b, 0)));
}

TEST_F(WavemixTool, RenderMakesTimedRequestsAtTheirMoment) {
    // 40 ms are 441 bytes at 11025 bytes a second. a fills the first block of 2048 bytes alone,
    // so a request without PLAY_ATONCE starts after it, at 2048.
    struct Case {
        std::vector<std::string> plays;
        std::string expected;
    };
    // A carries its channel already; B and C are bare paths, because the cases put them on
    // different channels.
    const std::string A = "0:" + Path("a.wav"), B = Path("b.wav"), C = Path("c.wav");
    // With lru the request for the busy channel 0 sounds together with a, so it must have gone to
    // another channel. With replace a is cut off at byte 441 and b follows at once. In the row
    // given out of order c covers bytes 441 to 940 and b begins at 882, so 59 bytes overlap.
    const Case cases[] = {
        {{A, "1:" + B + "@40"}, Mix(a, b, 2048)},
        {{A, "1:" + B + "@40/atonce"}, Mix(a, b, 441)},
        {{A, "0:" + B + "@40"}, Mix(a, b, 2048)}, // behind a on its channel
        {{A, "0:" + B + "@40/lru,atonce"}, Mix(a, b, 441)},
        {{A, "0:" + B + "@40/replace,atonce"}, a.substr(0, 441) + b},
        {{A, "1:" + B + "@1000"}, Mix(a, b, 11025)}, // after a silent stretch
        // In the order of their times, whatever the order given.
        {{"1:" + B + "@80/atonce", "2:" + C + "@40/atonce"},
         Mix(std::string(441, '\x80') + c, b, 882)},
        {{"1:" + C + "*2@0"}, c + c + c},
    };
    for (const Case& test : cases) {
        std::string shown;
        for (const std::string& play : test.plays)
            shown += play + " ";
        SCOPED_TRACE(shown);
        // Compares the length too, so silence added at the end of a render fails the case.
        EXPECT_TRUE(SameBytes(Render(test.plays), test.expected));
    }
}

// WAVEMIX_LOOPS chooses the width of the mixer's loops for a run; every width mixes and
// converts to the same bytes (a width the machine lacks falls back to one it runs).
TEST_F(WavemixTool, EveryLoopWidthGivesTheSameBytes) {
    std::string loud;
    for (int i = 0; i < 44100 / 4; ++i) // a quarter second of 16-bit stereo, near both ends
        loud += std::string{char(i * 37), char(i % 3 == 0 ? 0x7f : 0x80), char(i * 11),
                            char(i % 5 == 0 ? 0x80 : 0x7f)};
    Write("loud.wav", WaveBytes(2, 44100, 16, loud));
    const std::vector<std::string> plays = {"0:" + Path("a.wav"), "1:" + Path("b.wav"),
                                            "2:" + Path("c.wav") + "*3", "3:" + Path("loud.wav")};
    std::string mixed, converted;
    for (const char* width : {"baseline", "avx2", "avx512"}) {
        SCOPED_TRACE(width);
        env["WAVEMIX_LOOPS"] = width;
        // Brings both directions of rate conversion into one mix: the short waves go up from 11025
        // to 22050 Hz, the loud one comes down from 44100 Hz.
        const std::string mix = Render(plays, {"--rate", "22", "--stereo"});
        ToolResult result = Run({"convert", Path("loud.wav"), Path("loud-11k.wav")});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string conversion = ReadFileString(Path("loud-11k.wav"));
        // The first width supplies the bytes that the later ones are held against.
        if (mixed.empty()) {
            mixed = mix;
            converted = conversion;
            // Without this, runs that all render nothing would agree with each other and pass.
            ASSERT_FALSE(mixed.empty());
        }
        EXPECT_TRUE(SameBytes(mix, mixed));
        EXPECT_TRUE(SameBytes(conversion, converted));
    }
}

TEST_F(WavemixTool, RenderInTheAskedFormat) {
    std::string data = Render({"0:" + Path("a.wav")}, {"--rate", "22", "--stereo"});
    // The first 36 bytes end just before the data chunk, so the comparison covers the format and
    // no sizes.
    std::string header = ReadFileString(Path("out.wav")).substr(0, 36);
    EXPECT_EQ(header.substr(8), WaveBytes(2, 22050, 8, "").substr(8, 28));
    EXPECT_EQ(data.size(), 8000u); // 2000 frames at twice the rate, two bytes each
}

TEST_F(WavemixTool, RenderFailureWritesNothing) {
    std::string missing = Path("missing.wav");
    // a.wav is good and the missing file is due 5 ms later, yet the whole render must fail and not
    // leave a partial mix.
    ToolResult result =
        Run({"render", "--out", Path("out.wav"), "0:" + Path("a.wav"), "1:" + missing + "@5"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Failed to open wave file " + missing + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(Path("out.wav")));
    // Nothing but the three waves and the settings folder is left behind.
    std::size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    // The output's unfinished content, left under some other name, would be a fifth entry.
    EXPECT_EQ(entries, 4u);

    ToolResult notPcm =
        Run({"render", "-o", Path("out.wav"), "0:" + FIXTURES + "format_tag_2.wav"});
    EXPECT_EQ(notPcm.status, 1);
    EXPECT_EQ(notPcm.err, "The file is not a PCM file\n");
}

TEST_F(WavemixTool, RenderStopsOnInterruptAndLeavesNothing) {
    Write("long.wav", WaveBytes(1, 11025, 8, Ramp(11025 * 20, 1, 0)));
    // More sound than the stream positions can hold is refused before anything is rendered.
    ToolResult tooLong = Run({"render", "-o", Path("out.wav"), "0:" + Path("long.wav") + "*65534"});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err.rfind("wavemix: the mix is too long", 0), 0u) << tooLong.err;

    // A long mix (660 MB): its first pass alone runs for about a second.
    pid_t pid =
        StartTool({"render", "-o", Path("out.wav"), "0:" + Path("long.wav") + "*3000"}, env);
    // The signal has to come after the program has started and before it is done; the length of
    // the mix leaves room on both sides.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    ToolResult result = WaitTool(pid);
    // No signal means that the program caught the interrupt and exited by itself, with 128 +
    // SIGINT, which is 130.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 130);
    EXPECT_FALSE(fs::exists(Path("out.wav")));
    std::size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    EXPECT_EQ(entries, 5u) << "only the four waves and the settings folder";
}

// Waits until the command holds a file open in the folder of `target` that has no name (where
// it makes OUT's content) and stops it right then (SIGSTOP), so that a signal sent next comes
// while it writes. False if no such file came.
bool StopOnceWriting(pid_t pid, const std::string& target) {
    // The slash at the end keeps a neighbouring folder whose name merely begins the same from
    // matching.
    const std::string folder = fs::path(target).parent_path().string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Descriptors can close between the listing and the reading of their links, and the
        // process may be gone altogether. Such an error gives an empty listing or an empty name,
        // and the search goes on until the deadline.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fds, ignored)) {
            const std::string name = fs::read_symlink(entry.path(), ignored).string();
            // Linux marks the link of an open file that has no name with "(deleted)", which tells
            // the output being made from the input waves in the same folder.
            if (name.rfind(folder, 0) == 0 && name.find("(deleted)") != std::string::npos) {
                // Stopped before returning, or the program could finish its writing before the
                // caller sends the signal.
                kill(pid, SIGSTOP);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(WavemixTool, ASignalToEndWhileWritingLeavesNothingAndOutAsItWas) {
    // Long enough that writing takes a while: 20 s of sound rendered a hundred times, and nine
    // minutes converted to eight times its size.
    Write("long.wav", WaveBytes(1, 11025, 8, Ramp(11025 * 20, 1, 0)));
    Write("longer.wav", WaveBytes(1, 11025, 8, Ramp(11025 * 540, 3, 0)));
    // The render comes to 101 * 220500 bytes, about 22 MB, and the conversion to 5953500 * 8,
    // about 48 MB.
    const std::vector<std::string> commands[] = {
        {"render", "-o", Path("out.wav"), "0:" + Path("long.wav") + "*100"},
        {"convert", "--rate", "44", "--stereo", Path("longer.wav"), Path("out.wav")},
    };
    for (const auto& args : commands) {
        // Those that ask it to end, those that would end it half-way, and one that cannot be
        // caught: OUT stays as it was, and nothing of the writer is left.
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGXFSZ, SIGKILL}) {
            SCOPED_TRACE(args[0] + " and signal " + std::to_string(signal));
            // Written anew for each signal, so that one failure does not carry over into the next
            // round.
            Write("out.wav", "keep me");
            pid_t pid = StartTool(args, env);
            // The answer is kept and asserted after WaitTool, so that a failure here does not
            // leave the child running.
            bool stopped = StopOnceWriting(pid, Path("out.wav"));
            // The signal is sent while the program is stopped and stays pending until SIGCONT, so
            // it arrives in the middle of the writing. SIGKILL does not wait for that and ends it
            // even when stopped.
            kill(pid, signal);
            kill(pid, SIGCONT);
            ToolResult result = WaitTool(pid);
            ASSERT_TRUE(stopped) << "the output was never written";
            if (signal == SIGKILL) {
                EXPECT_EQ(result.signal, SIGKILL);
            } else {
                EXPECT_EQ(result.signal, 0);
                // SIGTERM, which is 15, gives 143.
                EXPECT_EQ(result.status, 128 + signal);
            }
            // OUT can stay whole even after SIGKILL because the new content has no name yet; the
            // system drops such a file with its last descriptor.
            EXPECT_EQ(ReadFileString(Path("out.wav")), "keep me");
            std::size_t entries =
                std::distance(fs::directory_iterator(dir), fs::directory_iterator());
            EXPECT_EQ(entries, 7u) << "only the five waves, OUT and the settings folder";
        }
    }
}

TEST_F(WavemixTool, OutIsWrittenAsTheOtherFilesOfTheProgramsAre) {
    // Read-only: refused before anything is done, also for root.
    Write("out.wav", "keep me");
    // Root may write to a 0444 file as far as the system is concerned, so for root the refusal has
    // to come from the program itself.
    ASSERT_EQ(chmod(Path("out.wav").c_str(), 0444), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", Path("c.wav"), Path("out.wav")},
          std::vector<std::string>{"render", "-o", Path("out.wav"), "0:" + Path("c.wav")}}) {
        SCOPED_TRACE(args[0]);
        ToolResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "wavemix: cannot write '" + Path("out.wav") + "': Permission denied\n");
        EXPECT_EQ(ReadFileString(Path("out.wav")), "keep me");
    }

    // A link to no file yet: the file it names is made, the link stays.
    fs::create_symlink(Path("made.wav"), Path("dangling.wav"));
    ToolResult made = Run({"convert", Path("c.wav"), Path("dangling.wav")});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_symlink(Path("dangling.wav")));
    EXPECT_TRUE(SameBytes(ReadFileString(Path("made.wav")), WaveBytes(1, 11025, 8, c)));

    // A name as long as a name may be, which no suffix would fit.
    const std::string longest = std::string(251, 'n') + ".wav";
    for (int pass = 0; pass < 2; ++pass) { // new, then replaced
        ToolResult result = Run({"convert", Path("c.wav"), Path(longest)});
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_TRUE(SameBytes(ReadFileString(Path(longest)), WaveBytes(1, 11025, 8, c)));

    // A second name keeps the file: both names hold the new content.
    Write("first.wav", "old");
    // A hard link: both names lead to one file. Renaming a new file over first.wav would leave
    // "old" under second.wav, so the content has to go into the existing file.
    ASSERT_EQ(link(Path("first.wav").c_str(), Path("second.wav").c_str()), 0);
    ToolResult linked = Run({"convert", Path("c.wav"), Path("first.wav")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(SameBytes(ReadFileString(Path("second.wav")), WaveBytes(1, 11025, 8, c)));
}

TEST_F(WavemixTool, ARecordingIntoWhatIsNoPlainFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0600), 0);
    for (const std::string& target : {Path("pipe.wav"), std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        env["WAVEOUT_DRIVER"] = "wav:" + target;
        // Opening a FIFO for writing waits for a reader, and none comes here, so a program that
        // did not check first would run into the limit.
        ToolResult result = RunTool({"play", Path("c.wav")}, env, 10000);
        ASSERT_FALSE(result.killed) << "waiting in the open of the recording";
        EXPECT_EQ(result.status, 1);
        // Searched for anywhere in the text, as other words may stand before it.
        EXPECT_NE(result.err.find(target + ": cannot record: not a regular file\n"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(WavemixTool, AStandardOutputThatFailsIsAFailure) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", Path("c.wav")}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"--version"}, std::vector<std::string>{"info", "--help"}}) {
        SCOPED_TRACE(args[0]);
        std::string command = "'" + std::string(WAVEMIX_TOOL) + "'";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        // Writes to /dev/full fail for want of space. The error text goes to a file, since this
        // run passes through a shell and not through the pipes of RunTool.
        command += " >/dev/full 2>'" + Path("err") + "'";
        // The answer is a wait status and has to be taken apart; the shell exits with the status
        // of the command it ran.
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(ReadFileString(Path("err")), "wavemix: write error: No space left on device\n");
    }
}

TEST_F(WavemixTool, RenderHonoursTheSettingsFile) {
    // Three blocks of 512 bytes: a request without PLAY_ATONCE now waits only for those.
    Write("settings/WAVEMIX.INI", "[default]\nWaveBlockLen=512\n");
    // 40 ms is byte 441, inside the first 1536, so b starts at 1536. Without the setting the same
    // request starts at 2048.
    EXPECT_TRUE(
        SameBytes(Render({"0:" + Path("a.wav"), "1:" + Path("b.wav") + "@40"}), Mix(a, b, 1536)));
}

TEST_F(WavemixTool, ASessionTheMixerRefusesIsItsMessage) {
    // The offline device is named "Manual Output"; the settings file may refuse it like any.
    Write("settings/wavemix.ini", "[not compatible]\nManual Output=1\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", Path("a.wav")},
          {"convert", Path("a.wav"), Path("out.wav")},
          {"render", "-o", Path("out.wav"), "0:" + Path("a.wav")}}) {
        SCOPED_TRACE(args[0]);
        ToolResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Manual Output is not compatible with the realtime wavemixer\n");
        // Even info prints nothing on standard output: the session fails before it comes to any
        // file, so this is not one file's message.
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(Path("out.wav")));
}

TEST_F(WavemixTool, PlayRecordsTheMixOnTheDevice) {
    env["WAVEOUT_DRIVER"] = "wav:" + Path("played.wav");
    ToolResult result = Run({"play", Path("a.wav"), Path("c.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string played = SplitWave(ReadFileString(Path("played.wav"))).data;
    std::string expected = Mix(a, c, 0);
    // Fatal, because the substr below needs a recording at least as long as the mix. It may be
    // longer, since the device can go on with silence.
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(SameBytes(played.substr(0, expected.size()), expected));
    EXPECT_EQ(played.find_first_not_of('\x80', expected.size()), std::string::npos)
        << "only silence after the sounds";
}

TEST_F(WavemixTool, PlayReportsTheMixersMessage) {
    // First no device at all, then one that works, so that the second failure can be about the
    // missing file.
    env["WAVEOUT_DRIVER"] = "none";
    ToolResult none = Run({"play", Path("a.wav")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "No wave output devices available\n");

    env["WAVEOUT_DRIVER"] = "null";
    std::string missing = Path("missing.wav");
    ToolResult absent = Run({"play", Path("a.wav"), missing});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "Failed to open wave file " + missing + ": No such file or directory\n");
}

TEST_F(WavemixTool, PlayFailsWhenItsRecordingCannotBeWritten) {
    // A file system of four pages: the recording of 20 s fills it within half a second.
    const std::string small = Path("small");
    fs::create_directories(small);
    // Mounting needs privileges that an ordinary test run lacks, so the case is skipped there and
    // not failed.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the case needs root or a mount namespace";
    const std::string recording = small + "/played.wav";
    std::string sound = Ramp(11025 * 20, 1, 0);
    Write("long.wav", WaveBytes(1, 11025, 8, sound));
    env["WAVEOUT_DRIVER"] = "wav:" + recording;
    ToolResult result = RunTool({"play", Path("long.wav")}, env, 30000);
    // Read before the unmount, which takes the file system and the recording with it.
    std::string file = ReadFileString(recording);
    // Done ahead of the checks, as a fatal one would return and leave the folder mounted.
    // MNT_DETACH takes it away even while something still uses it.
    umount2(small.c_str(), MNT_DETACH);

    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, recording + ": recording stopped: No space left on device\n");
    // The header claims exactly what the file holds, and that is the start of the sound.
    ASSERT_GE(file.size(), 44u);
    auto size = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(file[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(file[at + 1])) << 8 |
               static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(file[at + 3])) << 24;
    };
    // For a file of 16384 bytes the header must say 16340 here and 16376 for the RIFF chunk.
    EXPECT_EQ(size(40), file.size() - 44) << "the data chunk's size";
    EXPECT_EQ(size(4), file.size() - 8) << "the RIFF chunk's size";
    std::string data = file.substr(44);
    EXPECT_GT(data.size(), 0u);
    // The length of the recording depends on when space ran out, so it is compared with as much of
    // the sound as was kept.
    EXPECT_TRUE(SameBytes(data, sound.substr(0, data.size())));
}

TEST_F(WavemixTool, PlayStopsOnInterrupt) {
    Write("long.wav", WaveBytes(1, 11025, 8, Ramp(11025 * 20, 1, 0)));
    env["WAVEOUT_DRIVER"] = "wav:" + Path("played.wav");
    pid_t pid = StartTool({"play", Path("long.wav")}, env);
    // Playing has begun once the device has recorded something.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::error_code error;
    // More than 44 bytes means that samples follow the header. The test for existence has to come
    // first: for a missing file file_size answers the largest number there is, which would pass as
    // a recording.
    while (std::chrono::steady_clock::now() < deadline &&
           !(fs::exists(Path("played.wav")) && fs::file_size(Path("played.wav"), error) > 44))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    ToolResult result = WaitTool(pid);
    EXPECT_EQ(result.signal, 0);
    // The same status as for an interrupted render, 128 + SIGINT.
    EXPECT_EQ(result.status, 130);
    // The device was released: the recording is a complete file, shorter than the sound.
    std::string file = ReadFileString(Path("played.wav"));
    WaveParts parts = SplitWave(file);
    // SplitWave goes by the size in the header, so a header still claiming no data would give an
    // empty part here.
    EXPECT_GT(parts.data.size(), 0u);
    // The whole sound is 220500 bytes; a shorter recording shows that the interrupt ended it
    // early.
    EXPECT_LT(parts.data.size(), 11025u * 20);
    EXPECT_EQ(44 + parts.data.size() + parts.tail.size(), file.size());
}

} // namespace
