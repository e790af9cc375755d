#pragma once
// A font as a layout gives it: face name (code page 932), character height in pixels (the em
// height, without internal leading), style and character set.
#include "platform/forms/LayoutValue.h"

#include <string>

enum class TFontCharset { Default, ShiftJis };

struct TFont {
    std::string Name = "MS PGothic";
    int Height = 12;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TFontCharset Charset = TFontCharset::Default;

    bool operator==(const TFont&) const = default;
};

// Applies a "Font.*" property (`name` without the prefix); raises ELayoutError for a name or
// value it does not know.
void SetFontProperty(TFont& font, const std::string& name, const TLayoutValue& value);
