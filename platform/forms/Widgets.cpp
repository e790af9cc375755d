/*
 * Converts the library's strings and font records to Qt's types, font names included.
 */
#include "platform/forms/Widgets.h"

#include "platform/forms/Font.h"
#include "platform/text/ShiftJis.h"

QString FromAnsi(const std::string& text) {
    return QString::fromStdString(ShiftJisToUtf8(text));
}

QFont ToQFont(const TFont& font) {
    QFont qfont(FromAnsi(font.Name));
    // Height counts pixels, so the screen's resolution does not scale it.
    qfont.setPixelSize(font.Height);
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    qfont.setStrikeOut(font.StrikeOut);
    return qfont;
}
