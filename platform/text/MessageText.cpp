#include "platform/text/MessageText.h"

namespace wavemix {

namespace {

// Characters a terminal or a dialog shows as nothing, or that reorder or break the text around
// them: the direction marks, embeddings, overrides and isolates, the line and paragraph
// separators, the zero-width characters and the byte order mark.
bool IsHiddenCharacter(unsigned long code) {
    return code == 0x061c || code == 0x180e || (code >= 0x200b && code <= 0x200f) ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2060 && code <= 0x2064) ||
           (code >= 0x2066 && code <= 0x206f) || code == 0xfeff ||
           (code >= 0xfff9 && code <= 0xfffb);
}

// The length of the UTF-8 sequence at `at` that a terminal shows as a character, or 0 for a
// byte that must be escaped (a control, a C1 control, a byte of no valid sequence). A hidden
// character's code goes to `hidden` (0 otherwise); its sequence is escaped whole.
std::size_t PrintableSequence(std::string_view bytes, std::size_t at, unsigned long& hidden) {
    hidden = 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    if (first < 0x20 || first == 0x7f)
        return 0;
    if (first < 0x80)
        return 1;
    std::size_t length;
    unsigned long code;
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        code = first & 0x1f;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        code = first & 0x0f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid = code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff);
    const bool c1 = code >= 0x80 && code <= 0x9f;
    if (overlong || invalid || c1)
        return 0;
    if (IsHiddenCharacter(code))
        hidden = code;
    return length;
}

void AppendEscape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

void AppendCodeEscape(std::string& out, unsigned long code) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (; code != 0; code >>= 4)
        hex.insert(hex.begin(), digits[code & 15]);
    out += "\\u{" + hex + "}";
}

} // namespace

std::string EscapedText(std::string_view bytes) {
    return EscapedExcerpt(bytes, bytes.size());
}

std::string EscapedExcerpt(std::string_view bytes, std::size_t limit) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        unsigned long hidden = 0;
        const std::size_t length = PrintableSequence(bytes, at, hidden);
        const std::size_t step = length == 0 ? 1 : length;
        if (at + step > limit)
            break;
        if (length == 0)
            AppendEscape(out, static_cast<unsigned char>(bytes[at]));
        else if (hidden != 0)
            AppendCodeEscape(out, hidden);
        else
            out.append(bytes.substr(at, length));
        at += step;
    }
    if (at < bytes.size())
        out += "...";
    return out;
}

} // namespace wavemix
