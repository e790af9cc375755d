#include "platform/files/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wavemix {

int FinishStandardOutput(const char* program, int status) {
    const bool earlier = std::ferror(stdout) != 0;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    const bool closed = std::fclose(stdout) == 0;
    const int closeCode = errno;
    // A closed standard output (`>&-`) fails only the close when nothing was written to it.
    if (flushed && !earlier && (closed || closeCode == EBADF))
        return status;
    const int reason = !flushed ? code : !closed ? closeCode : 0;
    if (reason != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(reason));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return 1;
}

} // namespace wavemix
