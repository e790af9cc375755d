#pragma once
// Bytes from files and command lines, made safe to put into a message for a terminal or a
// dialog: control bytes (also a terminal's escape sequences and line ends) are shown as
// escapes, "\n", "\t", "\r" or "\x1b", as are bytes that are no UTF-8; characters that show as
// nothing or turn the text around them (U+202E, U+2028, U+200B, U+FEFF and their kin) are
// shown by their code, "\u{202e}"; the rest, backslashes too, stands as it is. A quoted
// excerpt is cut, so that a huge bad line makes a short message.
#include <cstddef>
#include <string>
#include <string_view>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

// All of `bytes`, escaped.
std::string EscapedText(std::string_view bytes);

// The start of `bytes`, escaped, at most `limit` bytes of it; "..." follows what was cut off.
inline constexpr std::size_t ExcerptLimit = 60;
std::string EscapedExcerpt(std::string_view bytes, std::size_t limit = ExcerptLimit);

} // namespace wavemix
