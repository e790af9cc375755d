/*
 * Converts text of mixed encoding in one pass from left to right. At each position Utf8Sequence
 * looks for a whole valid sequence, which is copied unchanged; failing that, a single byte is
 * mapped to its character and AppendUtf8 encodes it. Two code page characters that happen to form
 * valid UTF-8 therefore stay as they are: 0xc3 0xa9 is kept as one character.
 */
#include "platform/text/CodePage1252.h"

namespace wavemix {

namespace {

// The characters of the bytes 0x80 to 0x9f; 0 where the code page has none. The bytes from
// 0xa0 on are the characters of the same number.
constexpr unsigned short kHigh[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    std::size_t length;
    unsigned long code;
    if (first < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only start overlong two-byte forms, so the range begins at 0xc2 and the
    // overlong test below needs only lengths 3 and 4.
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
    // Must precede the loop, which reads up to length - 1 bytes further; a sequence cut off by the
    // end of the text counts as none.
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid = code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff);
    return overlong || invalid ? 0 : length;
}

// Takes codes from 0x80 to 0xffff; ASCII never gets here. For 0x20ac the three bytes are 0xe2 0x82
// 0xac.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
    } else {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    }
    out += static_cast<char>(0x80 | (code & 0x3f));
}

} // namespace

std::string Utf8FromCodePage1252(std::string_view bytes, bool replaceUndefined) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8Sequence(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
        // ASCII bytes were copied above as sequences of length 1, so byte is at least 0x80 and the
        // index stays within 0 to 31.
        const unsigned code = byte >= 0xa0 ? byte : kHigh[byte - 0x80];
        if (code == 0 && replaceUndefined)
            AppendUtf8(out, 0xfffd);
        else if (code == 0)
            out += static_cast<char>(byte);
        else
            AppendUtf8(out, code);
    }
    return out;
}

} // namespace wavemix
