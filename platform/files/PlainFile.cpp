/*
 * Opens without waiting, judges the opened descriptor itself, and folds descriptor, negated errno
 * and NotAPlainFile into one int that OpenFailureText can word.
 */
#include "platform/files/PlainFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavemix {

int OpenPlainFile(const std::string& path, int flags, mode_t mode) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int code = errno;
        // A FIFO without a reader refuses a writer that does not wait.
        struct stat info {};
        if (code == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return NotAPlainFile;
        return -code;
    }
    struct stat info {};
    int result = fd;
    if (::fstat(fd, &info) != 0)
        result = -errno;
    else if (S_ISDIR(info.st_mode))
        result = -EISDIR;
    else if (!S_ISREG(info.st_mode))
        result = NotAPlainFile;
    else {
        // Only the open had to be non-blocking; clearing that one bit keeps the other status
        // flags.
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            result = -errno;
    }
    if (result < 0)
        ::close(fd);
    return result;
}

std::string OpenFailureText(int result) {
    if (result == NotAPlainFile)
        return "not a regular file";
    // Undoes the negation: -ENOENT, -2 on Linux, becomes 2 again.
    return std::strerror(-result);
}

} // namespace wavemix
