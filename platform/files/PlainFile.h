#pragma once
// Opening a file that must be a plain file, for every reader and writer of the programs: the
// open never waits (a FIFO's open would wait for its other end, a device's might), and what was
// opened is checked with fstat before anything is read or written, so a swap of the name
// between a check and the open cannot slip anything else in.
#include <string>
#include <sys/types.h>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

// The result of OpenPlainFile that is not a descriptor: a FIFO, a device or a socket.
inline constexpr int NotAPlainFile = -1000;

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, maybe O_CREAT and O_NOFOLLOW; never
// O_TRUNC, which would act before the check) and `mode` for a file it makes. Answers the
// descriptor, blocking again and close-on-exec, of a plain file; otherwise the negated error
// code of the open (-ENOENT, -EACCES, ...), -EISDIR for a folder, or NotAPlainFile.
int OpenPlainFile(const std::string& path, int flags, mode_t mode = 0);

// The reason for a failed OpenPlainFile, as the system words it ("No such file or directory"),
// "not a regular file" for NotAPlainFile.
std::string OpenFailureText(int result);

} // namespace wavemix
