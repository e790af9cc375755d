#pragma once
// The mixer's messages are byte strings: its fixed texts in code page 1252 (one has the acute
// accent 0xB4), with file names in them as the caller gave them, which on this system are
// UTF-8 already. The C interface hands out UTF-8 alone.
#include <string>
#include <string_view>

namespace wavemix::capi {

// Every valid UTF-8 sequence of text is kept as it is; every other byte is read as a
// character of code page 1252 (its five unassigned bytes as U+FFFD).
std::string MessageToUtf8(std::string_view text);

} // namespace wavemix::capi
