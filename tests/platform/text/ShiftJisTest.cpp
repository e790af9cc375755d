#include "platform/text/ShiftJis.h"

#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

namespace {

struct Known {
    const char* utf8;
    const char* shiftJis;
};

// Bytes from the code page 932 table, including its NEC row 13 and the characters where it
// differs from plain Shift-JIS (the wave dash and the full-width tilde).
const Known KnownTexts[] = {
    {"", ""},
    {"abc 123\r", "abc 123\r"},
    {"ダルイ", "\x83\x5f\x83\x8b\x83\x43"},
    {"泣く", "\x8b\x83\x82\xad"},
    {"平気さ", "\x95\xbd\x8b\x43\x82\xb3"},
    {"・・", "\x81\x45\x81\x45"},
    {"ﾎﾟﾙﾃｨｶ", "\xce\xdf\xd9\xc3\xa8\xb6"},
    {"Ｌｕｍｅｋｏ２", "\x82\x6b\x82\x95\x82\x8d\x82\x85\x82\x8b\x82\x8f\x82\x51"},
    {"～", "\x81\x60"},
    {"①", "\x87\x40"},
};

TEST(ShiftJis, ConvertsKnownTextsBothWays) {
    for (const Known& known : KnownTexts) {
        EXPECT_EQ(Utf8ToShiftJis(known.utf8), known.shiftJis) << known.utf8;
        EXPECT_EQ(ShiftJisToUtf8(known.shiftJis), known.utf8) << known.utf8;
    }
}

TEST(ShiftJis, LongTextSurvivesTheRoundTrip) {
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "張り詰めた糸が切れた\r";
    std::string encoded = Utf8ToShiftJis(text);
    EXPECT_EQ(encoded.size(), 500u * 21u);
    EXPECT_EQ(ShiftJisToUtf8(encoded), text);
}

TEST(ShiftJis, RejectsWhatCodePage932CannotHold) {
    EXPECT_THROW(Utf8ToShiftJis("한국"), Exception);         // Hangul is not in the table
    EXPECT_THROW(Utf8ToShiftJis("ok\xff"), Exception);       // not UTF-8
    EXPECT_THROW(Utf8ToShiftJis("cut \xe3\x81"), Exception); // UTF-8 cut short
}

TEST(ShiftJis, ShowsBrokenBytesAsReplacementCharacters) {
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(ShiftJisToUtf8("a\xff"
                             "b"),
              "a" + replacement + "b");
    EXPECT_EQ(ShiftJisToUtf8("x\x83"), "x" + replacement); // lead byte at the very end
    // A lead byte followed by a byte that cannot trail it loses only itself.
    EXPECT_EQ(ShiftJisToUtf8("\x83 z"), replacement + " z");
    EXPECT_EQ(ShiftJisToUtf8("\x80\xa0\x82\xa0"), replacement + replacement + "あ");
}

} // namespace
