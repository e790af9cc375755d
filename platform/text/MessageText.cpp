/*
 * Turns arbitrary bytes into text for a terminal, with control codes and malformed UTF-8 spelled
 * out as escapes. EscapedExcerpt walks the input, asking PrintableSequence how many bytes form one
 * displayable character; that many are copied, or a single byte goes to AppendEscape. EscapedText
 * is the same walk with the limit at the full length, so nothing is cut.
 */
#include "platform/text/MessageText.h"

namespace {

// The length of the UTF-8 sequence at `at` that a terminal shows as a character, or 0 for a
// byte that must be escaped (a control, a C1 control, a byte of no valid sequence).
std::size_t PrintableSequence(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    if (first < 0x20 || first == 0x7f)
        return 0;
    if (first < 0x80)
        return 1;
    std::size_t length;
    unsigned long code;
    // 0xc0 and 0xc1 could begin only overlong forms, and bytes above 0xf4 only codes beyond
    // 0x10ffff.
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
    // e0 80 af decodes to 0x2f, which fits in one byte, so it is refused as overlong.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid = code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff);
    // c2 9b is well-formed but decodes to 0x9b, a control that some terminals obey like ESC [.
    const bool c1 = code >= 0x80 && code <= 0x9f;
    return overlong || invalid || c1 ? 0 : length;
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

} // namespace

std::string EscapedText(std::string_view bytes) {
    return EscapedExcerpt(bytes, bytes.size());
}

std::string EscapedExcerpt(std::string_view bytes, std::size_t limit) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = PrintableSequence(bytes, at);
        const std::size_t step = length == 0 ? 1 : length;
        // limit counts input bytes, and a character that would cross it is left out whole: with
        // limit 4, "abc" followed by a 2-byte character gives "abc...".
        if (at + step > limit)
            break;
        if (length == 0)
            AppendEscape(out, static_cast<unsigned char>(bytes[at]));
        else
            out.append(bytes.substr(at, length));
        at += step;
    }
    if (at < bytes.size())
        out += "...";
    return out;
}
