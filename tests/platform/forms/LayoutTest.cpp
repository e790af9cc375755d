/*
 * Parses small layout texts and checks the resulting document, the errors for malformed text and
 * the typed access to values. Checking happens in two stages: ParseLayout refuses what has no
 * valid form and names the line, while a well-formed value of the wrong kind is refused only when
 * an accessor such as AsInt32 asks for it. Each value therefore carries its kind and its line, so
 * that the later error can still point into the text.
 */
#include "platform/forms/Layout.h"

#include "platform/forms/LayoutError.h"
#include "platform/text/ShiftJis.h"

#include <gtest/gtest.h>

namespace {

TEST(LayoutParseTest, ObjectsAndPropertiesKeepTheirStoredOrder) {
    // The text mixes styles on purpose: one line is indented and ends in CR LF, and the header
    // "[cg:TImage]" has no spaces around its colon.
    const TLayoutDocument document = ParseLayout("# a comment\n"
                                                 "[Form1 : TForm1]\n"
                                                 "  Caption = \"泣く \\\"x\\\" \\\\\"\r\n"
                                                 "Left = -3\n"
                                                 "\n"
                                                 "Stretch = true\n"
                                                 "OnClick = cgClick\n"
                                                 "Font.Style = [Bold, Italic]\n"
                                                 "Empty = []\n"
                                                 "[cg:TImage]\n"
                                                 "Visible = false\n"
                                                 "[b : TBitBtn]\n");
    // ASSERT rather than EXPECT, because the indexing below would run past the end if objects were
    // missing.
    ASSERT_EQ(document.objects.size(), 3u);
    const TLayoutObject& form = document.objects[0];
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    ASSERT_EQ(form.properties.size(), 6u);
    EXPECT_EQ(form.properties[0].name, "Caption");
    EXPECT_EQ(form.properties[0].value.kind, TLayoutValue::Kind::String);
    EXPECT_EQ(form.properties[0].value.text, Utf8ToShiftJis("泣く \"x\" \\"));
    EXPECT_EQ(form.properties[0].value.line, 3);
    EXPECT_EQ(form.properties[1].value.integer, -3);
    EXPECT_TRUE(form.properties[2].value.boolean);
    EXPECT_EQ(form.properties[3].value.kind, TLayoutValue::Kind::Identifier);
    EXPECT_EQ(form.properties[3].value.text, "cgClick");
    EXPECT_EQ(form.properties[4].value.items, (std::vector<std::string>{"Bold", "Italic"}));
    // Empty brackets give a set without items, which differs from a missing value, an error.
    EXPECT_EQ(form.properties[5].value.kind, TLayoutValue::Kind::Set);
    EXPECT_TRUE(form.properties[5].value.items.empty());
    EXPECT_EQ(document.objects[1].name, "cg");
    EXPECT_EQ(document.objects[1].className, "TImage");
    EXPECT_FALSE(document.objects[1].properties[0].value.boolean);
    EXPECT_TRUE(document.objects[2].properties.empty());
}

TEST(LayoutParseTest, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* expected; // part of the message
    } cases[] = {
        {"", "no form"},
        {"# only a comment\n", "no form"},
        {"Left = 1\n", "Line 1 of the layout: a property stands before the first object"},
        {"[Form1 : TForm1\n", "Line 1 of the layout: an object header has no closing bracket"},
        {"[Form1]\n", "Line 1 of the layout: an object header needs"},
        {"[Form 1 : TForm1]\n", "Line 1 of the layout: an object header needs"},
        {"[F : T]\nLeft\n", "Line 2 of the layout: a property needs"},
        {"[F : T]\n1x = 2\n", "Line 2 of the layout: not a property name"},
        {"[F : T]\nLeft =\n", "Line 2 of the layout: a value is missing"},
        {"[F : T]\nLeft = 12px\n", "Line 2 of the layout: not an integer"},
        {"[F : T]\nCaption = \"open\n", "Line 2 of the layout: a string has no closing quote"},
        {"[F : T]\nCaption = \"a\"b\"\n", "Line 2 of the layout: a quote inside a string"},
        {"[F : T]\nCaption = \"\\n\"\n", "Line 2 of the layout: unknown escape"},
        {"[F : T]\nCaption = \"\xff\"\n", "Line 2 of the layout: the string cannot be held"},
        {"[F : T]\nCaption = \"😀\"\n", "Line 2 of the layout: the string cannot be held"},
        {"[F : T]\nStyle = [Bold,]\n", "Line 2 of the layout: a set ends with a comma"},
        {"[F : T]\nStyle = [Bold\n", "Line 2 of the layout: a set has no closing bracket"},
        {"[F : T]\nStyle = [\"x\"]\n", "Line 2 of the layout: a set holds names only"},
        {"[F : T]\nOnClick = a-b\n", "Line 2 of the layout: not a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseLayout(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ELayoutError& error) {
            EXPECT_NE(error.Message().find(c.expected), std::string::npos) << error.Message();
        }
    }
}

TEST(LayoutParseTest, ValuesOfTheWrongKindAreErrorsNamingTheProperty) {
    // F is 2 to the power of 32, so it needs more than 32 bits, and G has twenty digits. Both
    // parse, because the range is checked on access.
    const TLayoutDocument document =
        ParseLayout("[F : T]\nA = 1\nB = true\nC = \"s\"\nD = name\nE = [x]\nF = 4294967296\n"
                    "G = 99999999999999999999\n");
    const auto& p = document.objects[0].properties;
    EXPECT_EQ(p[0].value.AsInt32("A"), 1);
    EXPECT_THROW(p[0].value.AsBoolean("A"), ELayoutError);
    EXPECT_THROW(p[1].value.AsInt32("B"), ELayoutError);
    EXPECT_THROW(p[2].value.AsIdentifier("C"), ELayoutError);
    EXPECT_THROW(p[3].value.AsString("D"), ELayoutError);
    EXPECT_THROW(p[4].value.AsIdentifier("E"), ELayoutError);
    try {
        p[5].value.AsInt32("Width");
        ADD_FAILURE() << "no error";
    } catch (const ELayoutError& error) {
        EXPECT_EQ(error.Message(), "Line 7: property \"Width\" needs a 32-bit integer");
    }
    // Beyond 64 bits too: the property says so, not the reader.
    EXPECT_EQ(p[6].value.text, "99999999999999999999");
    EXPECT_THROW(p[6].value.AsInt32("Width"), ELayoutError);
}

} // namespace
