// One property of one object set in a layout's text, every other byte kept.
#include "platform/forms/LayoutEdit.h"

#include "platform/forms/LayoutError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A table row for an edit that succeeds. The property is not in it, as each row edits "Channels".
// Since expected holds the whole text, a byte changed elsewhere fails the row too.
struct EditCase {
    const char* what;
    std::string text;
    const char* object;
    const char* value;
    std::string expected;
};

// Shared by both tests. Mix comes second and already has a Channels line, so an edit must pass
// over Form1 and replace 15.
const std::string Two = "# two objects\n"
                        "[Form1 : TForm1]\n"
                        "Caption = \"x\"\n"
                        "\n"
                        "[Mix : TWaveMix]\n"
                        "Activated = true\n"
                        "Channels = 15\n";

TEST(LayoutEditTest, SetsOnlyTheLineOfThatPropertyOfThatObject) {
    // Where the object has no Channels line, the new one copies the indentation and line end
    // around it. After "\tActivated = true\n" it becomes "\tChannels = 7\n", placed before the
    // blank line, which belongs to what follows.
    const EditCase cases[] = {
        {"rewrites the line", Two, "Mix", "31",
         "# two objects\n[Form1 : TForm1]\nCaption = \"x\"\n\n[Mix : TWaveMix]\n"
         "Activated = true\nChannels = 31\n"},
        {"keeps CR LF line ends and the indentation, drops stray spacing",
         "[F : TF]\r\n[Mix : TWaveMix]\r\n  Channels=15 \t\r\nActivated = true\r\n", "Mix", "0",
         "[F : TF]\r\n[Mix : TWaveMix]\r\n  Channels = 0\r\nActivated = true\r\n"},
        {"rewrites the last of two lines, the one the reader applies",
         "[F : TF]\n[Mix : TWaveMix]\nChannels = 1\nChannels = 2\n", "Mix", "3",
         "[F : TF]\n[Mix : TWaveMix]\nChannels = 1\nChannels = 3\n"},
        {"leaves the same name in another object alone",
         "[F : TF]\nChannels = 1\n[Mix : TWaveMix]\nChannels = 2\n[G : TWaveMix]\nChannels = 4\n",
         "Mix", "8",
         "[F : TF]\nChannels = 1\n[Mix : TWaveMix]\nChannels = 8\n[G : TWaveMix]\nChannels = 4\n"},
        {"adds a line after the last property, before the blank line and the comment",
         "[F : TF]\n[Mix : TWaveMix]\n\tActivated = true\n\n# next\n[G : TImage]\nLeft = 1\n",
         "Mix", "7",
         "[F : TF]\n[Mix : TWaveMix]\n\tActivated = true\n\tChannels = 7\n\n# next\n"
         "[G : TImage]\nLeft = 1\n"},
        {"adds a line at the end of the file, which keeps its lack of a last line end",
         "[F : TF]\r\n[Mix : TWaveMix]\r\nActivated = true", "Mix", "1",
         "[F : TF]\r\n[Mix : TWaveMix]\r\nActivated = true\r\nChannels = 1"},
        {"adds a line after the header of an object without properties",
         "[F : TF]\n[Mix : TWaveMix]\n[G : TImage]\n", "Mix", "255",
         "[F : TF]\n[Mix : TWaveMix]\nChannels = 255\n[G : TImage]\n"},
        {"a file of one header and no line end gets LF", "[Mix : TWaveMix]", "Mix", "2",
         "[Mix : TWaveMix]\nChannels = 2"},
        {"a last line ended by a lone CR keeps it after the new line",
         "[F : TF]\n[Mix : TWaveMix]\nActivated = true\r", "Mix", "5",
         "[F : TF]\n[Mix : TWaveMix]\nActivated = true\nChannels = 5\r"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetLayoutProperty(c.text, c.object, "Channels", c.value), c.expected);
    }
}

TEST(LayoutEditTest, RefusesWhatItCannotEditSafely) {
    struct Refusal {
        const char* what;
        std::string text;
        const char* object;
        const char* value;
        // The complete message, compared for equality, so a change of wording in the editor or the
        // reader shows up here.
        std::string message;
    };
    // The value "1\nX = 2" holds a real line feed and would turn one property into two lines. The
    // message shows that line feed as a backslash and an n, so the error itself stays on one line.
    const Refusal cases[] = {
        {"no such object", Two, "Mix2", "1", "The layout has no object \"Mix2\""},
        {"a text the reader refuses", "[F : TF]\nChannels 15\n", "F", "1",
         "Line 2 of the layout: a property needs \"Name = value\""},
        {"a value that is no value", Two, "Mix", "1 2",
         "\"Channels = 1 2\" is not a property line"},
        {"a value that would add a line", Two, "Mix", "1\nX = 2",
         "\"Channels = 1\\nX = 2\" is not a property line"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SetLayoutProperty(c.text, c.object, "Channels", c.value);
            // Reached only if the call returns. ADD_FAILURE does not end the test, so the rows
            // after it still run.
            ADD_FAILURE() << "no error";
        } catch (const ELayoutError& error) {
            // Other exception types are not caught here; they end the test as a failure.
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

} // namespace
