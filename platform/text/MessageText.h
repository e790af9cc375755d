#pragma once
// Bytes from files and command lines, made safe to put into a message for a terminal or a
// dialog: control bytes (also a terminal's escape sequences and line ends) are shown as
// escapes, "\n", "\t", "\r" or "\x1b", as are bytes that are no UTF-8; the rest, backslashes
// too, stands as it is. A quoted excerpt is cut, so that a huge bad line makes a short message.
#include <cstddef>
#include <string>
#include <string_view>

// All of `bytes`, escaped.
std::string EscapedText(std::string_view bytes);

// The start of `bytes`, escaped, at most `limit` bytes of it; "..." follows what was cut off.
inline constexpr std::size_t ExcerptLimit = 60;
std::string EscapedExcerpt(std::string_view bytes, std::size_t limit = ExcerptLimit);
