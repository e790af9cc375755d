// Bytes made safe for a message: what a terminal would act on or hide is shown as an escape,
// and the mixer's code page 1252 text reaches a UTF-8 terminal as the characters it means.
#include "platform/text/MessageText.h"
#include "platform/text/CodePage1252.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageText, ShowsWhatATerminalWouldActOnOrHide) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.wav", "plain name.wav"},
        {"\x1b[31mred\n", "\\x1b[31mred\\n"},
        {"back\\slash\ttab\r", "back\\slash\\ttab\\r"},
        {"\xff\xc3", "\\xff\\xc3"},
        {"\xc2\x85", "\\xc2\\x85"}, // a C1 control, NEL
        // Characters that reorder the text around them or show as nothing.
        {"evil\xe2\x80\xaeRTL.wav", "evil\\u{202e}RTL.wav"},
        {"line\xe2\x80\xa8sep", "line\\u{2028}sep"},
        {"zero\xe2\x80\x8bwidth", "zero\\u{200b}width"},
        {"\xef\xbb\xbf"
         "bom",
         "\\u{feff}bom"},
        {"iso\xe2\x81\xa6late\xe2\x81\xa9", "iso\\u{2066}late\\u{2069}"},
        {"\xe2\x80\x8f\xe2\x80\x8e", "\\u{200f}\\u{200e}"},
        // What shows as itself stays.
        {"\xe9\x9f\xb3.wav \xc3\xa9 \xe2\x80\x94 \xe2\x82\xac",
         "\xe9\x9f\xb3.wav \xc3\xa9 \xe2\x80\x94 \xe2\x82\xac"},
    };
    for (const auto& [bytes, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(EscapedText(bytes), shown);
    }
    // A hidden character is cut whole, as any other sequence.
    EXPECT_EQ(EscapedExcerpt("ab\xe2\x80\xae"
                             "cd",
                             4),
              "ab...");
    EXPECT_EQ(EscapedExcerpt("ab\xe2\x80\xae"
                             "cd",
                             5),
              "ab\\u{202e}...");
}

TEST(MessageText, TheMixersCodePageReachesAUtf8TerminalAsItsCharacters) {
    // The message keeps its byte 0xb4; what is printed is the acute accent in UTF-8.
    const std::string message = "The waveform device can\xB4t play this format";
    EXPECT_EQ(Utf8FromCodePage1252(message), "The waveform device can\xc2\xb4t play this format");
    EXPECT_EQ(EscapedText(Utf8FromCodePage1252(message)),
              "The waveform device can\xc2\xb4t play this format");
    const std::pair<std::string, std::string> cases[] = {
        {"\x80 \x85 \x99 \x9f", "\xe2\x82\xac \xe2\x80\xa6 \xe2\x84\xa2 \xc5\xb8"},
        {"\xa0\xe9\xff", "\xc2\xa0\xc3\xa9\xc3\xbf"},
        // A name in UTF-8 within the message stays as it is.
        {"Failed to open wave file \xe9\x9f\xb3.wav", "Failed to open wave file \xe9\x9f\xb3.wav"},
        // Bytes the code page leaves undefined stay bytes, for the escaper to show.
        {"\x81\x8d\x8f\x90\x9d", "\x81\x8d\x8f\x90\x9d"},
        {"", ""},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(EscapedText(bytes));
        EXPECT_EQ(Utf8FromCodePage1252(bytes), text);
    }
    EXPECT_EQ(EscapedText(Utf8FromCodePage1252("\x81")), "\\x81");
}

} // namespace
