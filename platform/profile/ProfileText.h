#pragma once
// The profile format, read from text in memory (the file reader, the tests and the fuzzer use
// these directly).
//
// Lines end in LF or CR LF; blanks and tabs around names and values are ignored. "[name]" begins
// a section (anything after the ']' is ignored); "key=value" is an entry of the section above
// it; a line whose first non-blank character is ';' and a blank line are skipped, as is any
// line without '=' and every entry before the first section. Section and key names are compared
// without regard to case (ASCII). When a section or key appears more than once, the first entry
// in file order wins. A UTF-8 byte order mark at the start is skipped.
#include <optional>
#include <string_view>

#include <wavemix/platform/base/Types.h>

namespace wavemix {

// The value text of key in section (blanks around it removed), or nothing.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key);

// The integer of a value text: leading blanks and tabs, an optional '-', decimal digits,
// stopping at the first other character; no digits give 0. Arithmetic wraps round modulo
// 2^32, so any text gives a defined result.
UINT ParseProfileInt(std::string_view value);

// FindProfileValue and ParseProfileInt together, defaultValue when the key is missing.
UINT ProfileIntFromText(std::string_view text, std::string_view section, std::string_view key,
                        int defaultValue);

} // namespace wavemix
