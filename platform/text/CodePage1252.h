#pragma once
// The mixer's messages are fixed English texts in code page 1252 ("can\xb4t"), with the names
// the caller gave (a file's, most often UTF-8) put in as they are. For a UTF-8 terminal every
// byte that starts no valid UTF-8 sequence is taken as a code page 1252 character and written
// as UTF-8; valid sequences stay. The five bytes code page 1252 leaves undefined stay as bytes,
// for the message escaper to show, or become U+FFFD where only UTF-8 may go out (the C
// interface's messages).
#include <string>
#include <string_view>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

std::string Utf8FromCodePage1252(std::string_view bytes, bool replaceUndefined = false);

} // namespace wavemix
