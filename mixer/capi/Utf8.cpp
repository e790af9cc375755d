/*
 * Turns message text that may mix UTF-8 and code page 1252 into UTF-8. A single pass copies ASCII
 * and valid multi-byte sequences unchanged, and re-encodes each remaining high byte as a code page
 * 1252 character. Two such characters that happen to form a valid sequence, like C3 A9, are
 * therefore kept as one.
 */
#include "mixer/capi/Utf8.h"

#include <cstdint>

namespace wavemix::capi {
namespace {

// Code page 1252 from 0x80 to 0x9F; 0xA0 to 0xFF are the same as Unicode's.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Three bytes are the longest form needed, as the callers pass nothing above 0xFFFF. 0x20AC
// becomes E2 82 AC.
void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence of more than one byte at text[i], or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    std::size_t length;
    char32_t minimum;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t c = b0 & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end; E0 80 80 decodes to 0,
    // below the minimum 0x800.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string MessageToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (std::size_t n = Utf8SequenceAt(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Only one byte is consumed, so the next one is tested afresh as a possible sequence
            // start.
            Append(out, b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
            ++i;
        }
    }
    return out;
}

} // namespace wavemix::capi
