// The command line as the tool reads it: PLAY requests and shared options.
#include "tools/wavemix/Cli.h"

#include <gtest/gtest.h>

namespace {

struct GoodPlay {
    const char* text;
    LONG channel;
    const char* file;
    WORD loops;
    bool timed;
    DWORD ms;
    DWORD flags;
};

TEST(WavemixPlayOperand, ReadsEveryShape) {
    const GoodPlay cases[] = {
        {"0:a.wav", 0, "a.wav", 0, false, 0, 0},
        {"7:dir/b.wav*3", 7, "dir/b.wav", 3, false, 0, 0},
        {"2:c.wav*65534", 2, "c.wav", 65534, false, 0, 0},
        {"1:c.wav@250", 1, "c.wav", 0, true, 250, 0},
        {"1:c.wav*2@0/atonce", 1, "c.wav", 2, true, 0, PLAY_ATONCE},
        {"3:x.wav@10/replace,lru", 3, "x.wav", 0, true, 10,
         PLAY_REPLACEQUEUE | PLAY_LEASTUSEDCHANNEL},
        {"3:x.wav@10/atonce,replace,lru", 3, "x.wav", 0, true, 10,
         PLAY_ATONCE | PLAY_REPLACEQUEUE | PLAY_LEASTUSEDCHANNEL},
        // Marks that do not form a suffix belong to the file name.
        {"0:take*two.wav", 0, "take*two.wav", 0, false, 0, 0},
        {"0:mail@home.wav", 0, "mail@home.wav", 0, false, 0, 0},
        {"0:a:b.wav", 0, "a:b.wav", 0, false, 0, 0},
        {"0:x@1/y.wav", 0, "x@1/y.wav", 0, false, 0, 0},
        {"4:one*2.wav*5@7", 4, "one*2.wav", 5, true, 7, 0},
    };
    for (const GoodPlay& c : cases) {
        SCOPED_TRACE(c.text);
        PlayOperand play = ParsePlayOperand(c.text);
        EXPECT_EQ(play.channel, c.channel);
        EXPECT_EQ(play.file, c.file);
        EXPECT_EQ(play.loops, c.loops);
        EXPECT_EQ(play.timed, c.timed);
        EXPECT_EQ(play.ms, c.ms);
        EXPECT_EQ(play.flags, c.flags);
    }
}

TEST(WavemixPlayOperand, RefusesWhatIsOutOfRange) {
    const char* cases[] = {
        "a.wav",         // no channel
        "8:a.wav",       // channel above 7
        "-1:a.wav",      // negative channel
        ":a.wav",        // empty channel
        "x:a.wav",       // not a number
        "0:",            // no file
        "0:*3",          // no file before the loops
        "0:a.wav*65535", // loops above 65534 (65535 means for ever)
        "0:a.wav*99999999999999999999",
        "0:a.wav*-1", // a loop count that is no count at all
        "0:a.wav*+2",
        "0:a.wav*1.5",
        "0:a.wav*two",
        "0:a.wav*",
        "0:a.wav*-1@5",
        "0:a.wav@21600001",  // beyond six hours
        "0:a.wav@5/now",     // unknown flag
        "0:a.wav@5/atonce,", // empty flag
        "0:@5",              // no file before the time
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParsePlayOperand(text), UsageError);
    }
}

TEST(WavemixCommandLine, ReadsOptionsAnywhere) {
    CommandLine line =
        ParseCommandLine({"a.wav", "--rate", "22", "-s", "b.wav", "--out=o.wav", "--", "-c"}, true);
    EXPECT_EQ(line.format.rateCode, 22);
    EXPECT_TRUE(line.format.stereo);
    EXPECT_EQ(line.out, "o.wav");
    EXPECT_EQ(line.operands, (std::vector<std::string>{"a.wav", "b.wav", "-c"}));
    EXPECT_FALSE(line.help);

    CommandLine shortForms = ParseCommandLine({"-r44", "-oout.wav", "-", "-h"}, true);
    EXPECT_EQ(shortForms.format.rateCode, 44);
    EXPECT_EQ(shortForms.out, "out.wav");
    EXPECT_EQ(shortForms.operands, (std::vector<std::string>{"-"}));
    EXPECT_TRUE(shortForms.help);
}

TEST(WavemixCommandLine, RefusesWrongOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "16"}, {"--rate"},         {"--rate=8"}, {"--stereo=yes"},
        {"--loud"},       {"--out", "x.wav"}, {"-x"},       {"--help=1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(ParseCommandLine(args, false), UsageError);
    }
    EXPECT_THROW(ParseCommandLine({"--out"}, true), UsageError);
    EXPECT_THROW(ParseCommandLine({"--out="}, true), UsageError);
}

TEST(WavemixCommandLine, AsksTheMixerForWhatIsGivenOnly) {
    // The record is packed: its fields are compared as copies, never bound by reference.
    MixConfig none = MakeMixConfig({});
    EXPECT_EQ(WORD{none.Size}, 10);
    EXPECT_EQ(DWORD{none.Flags}, 0u);

    MixConfig both = MakeMixConfig({44, true});
    EXPECT_EQ(DWORD{both.Flags}, MIXCONFIG_USE_RATE | MIXCONFIG_USE_CHANNELS);
    EXPECT_EQ(WORD{both.RateCode}, 44);
    EXPECT_EQ(WORD{both.OutputChannels}, 2);
}

} // namespace
