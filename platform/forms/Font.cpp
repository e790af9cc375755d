/*
 * Applies one stored font property to a TFont, checking the value before the font is changed, so a
 * rejected value leaves the font as it was. The caller strips the "Font." prefix and passes the
 * changed font on to its widget.
 */
#include "platform/forms/Font.h"

#include "platform/forms/LayoutError.h"

void SetFontProperty(TFont& font, const std::string& name, const TLayoutValue& value) {
    // The value accessors and the range message use the full name, as the layout writes it.
    const std::string property = "Font." + name;
    if (name == "Name") {
        font.Name = value.AsString(property);
    } else if (name == "Height") {
        int height = value.AsInt32(property);
        // Accepts 1 to 1000; zero and negative heights are refused.
        if (height <= 0 || height > 1000)
            throw ELayoutError("Line " + std::to_string(value.line) +
                               ": Font.Height must be a character height in pixels");
        font.Height = height;
    } else if (name == "Style") {
        // Works on a copy because an unknown item may turn up after valid ones. The set replaces
        // the old style instead of adding to it: Bold and Italic applied to an underlined font
        // give bold italic without underline, and an empty set clears the four flags.
        TFont styled = font;
        styled.Bold = styled.Italic = styled.Underline = styled.StrikeOut = false;
        for (const std::string& item : value.AsSet(property)) {
            if (item == "Bold")
                styled.Bold = true;
            else if (item == "Italic")
                styled.Italic = true;
            else if (item == "Underline")
                styled.Underline = true;
            else if (item == "StrikeOut")
                styled.StrikeOut = true;
            else
                throw ELayoutError("Line " + std::to_string(value.line) +
                                   ": unknown font style \"" + item + "\"");
        }
        font = styled;
    } else if (name == "Charset") {
        // The charset is an identifier, not a string, and is matched exactly, upper and lower case
        // included.
        const std::string& charset = value.AsIdentifier(property);
        if (charset == "ShiftJis")
            font.Charset = TFontCharset::ShiftJis;
        else if (charset == "Default")
            font.Charset = TFontCharset::Default;
        else
            throw ELayoutError("Line " + std::to_string(value.line) + ": unknown character set \"" +
                               charset + "\"");
    } else if (name == "Color") {
        // Text is drawn in the desktop's window-text colour; that is the only one offered.
        if (value.AsIdentifier(property) != "WindowText")
            throw ELayoutError("Line " + std::to_string(value.line) +
                               ": Font.Color must be WindowText");
    } else {
        throw ELayoutError("Line " + std::to_string(value.line) + ": fonts have no property \"" +
                           name + "\"");
    }
}
