#pragma once
// Conversion between UTF-8 and Shift-JIS (code page 932, with its NEC and IBM extensions),
// the encoding the toy holds and shows its texts in.
#include <string>
#include <string_view>

// Raises Exception when `utf8` is not valid UTF-8 or holds a character code page 932 lacks.
std::string Utf8ToShiftJis(std::string_view utf8);

// Never fails: a byte that starts no valid code page 932 character becomes U+FFFD, so any
// byte string can be shown.
std::string ShiftJisToUtf8(std::string_view shiftJis);
