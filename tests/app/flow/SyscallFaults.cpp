/*
 * Puts injected faults between the code under test and the system's file calls. Apart from read,
 * each wrapper first passes Enter, which counts the call and may fail it before it has any effect;
 * the real call then runs as the argument of Leave, which may kill the process once the effect is
 * in place. Arm sets the plan and zeroes the counters, and Disarm stops the counting. The state is
 * plain globals without a lock, so the armed stretch must stay on one thread.
 */
#include "SyscallFaults.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
// With the linker's --wrap option a call to open lands in __wrap_open, and __real_open reaches the
// original. The wrappers must use the __real_ names, or they would call themselves without end.
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __real_read(int fd, void* data, size_t size);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
int __real_access(const char* path, int mode);
int __real_fchmod(int fd, mode_t mode);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int __real_flock(int fd, int operation);
int __real_ftruncate(int fd, off_t length);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int __real_fremovexattr(int fd, const char* name);
int __real_fallocate(int fd, int mode, off_t at, off_t length);
}

namespace {

bool armed = false;
// Enter raises this before comparing, so the first call is number 1 and a failAt or killAt of 0
// matches no call.
long count = 0;
long failAt = 0;
int failError = 0;
long killAt = 0;
long maxWrite = 0;
long long bytesRead = 0;
bool refuseUnnamed = false;

// O_TMPFILE includes the bit of O_DIRECTORY, so its bits must be set together; a test for any one
// of them would also refuse a plain open of a folder.
bool RefusedAsUnnamed(int flags) {
    if (!refuseUnnamed || (flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}
// Call number k stands at index k - 1, the failed ones included.
std::vector<std::string> calls;

// Counts the call; true when it is to fail (errno is then set).
bool Enter(const char* name) {
    if (!armed)
        return false;
    ++count;
    calls.emplace_back(name);
    if (count == failAt) {
        errno = failError;
        return true;
    }
    return false;
}

// The kill comes after the real call, because the argument is evaluated first. SIGKILL cannot be
// caught, so no destructor or handler tidies up. In a forked child getpid() names the child, and
// the parent lives on. A call that Enter fails does not come here, so a failure and a kill set on
// the same number give just the failure.
template <class T> T Leave(T result) {
    if (armed && count == killAt) {
        const int saved = errno;
        kill(getpid(), SIGKILL);
        errno = saved;
    }
    return result;
}

} // namespace

namespace SyscallFaults {

// The refusal of unnamed files is left as it is: it is a setting of its own and outlasts Arm and
// Disarm.
void Arm(long failCall, int error, long killCall, long writeLimit) {
    count = 0;
    calls.clear();
    failAt = failCall;
    failError = error;
    killAt = killCall;
    maxWrite = writeLimit;
    bytesRead = 0;
    armed = true;
}

// The names and the byte count stay readable until the next Arm.
void Disarm() {
    armed = false;
}

std::vector<std::string> Calls() {
    return calls;
}

long long BytesRead() {
    return bytesRead;
}

void RefuseUnnamedFiles(bool refuse) {
    refuseUnnamed = refuse;
}

} // namespace SyscallFaults

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The third argument exists just for flags that may create a file, and reading an absent one
    // is undefined. Otherwise the mode stays 0 and the real call ignores it.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (Enter("open"))
        return -1;
    // The refusal comes after Enter and goes through Leave, so a refused open has its own number
    // and can also be the point of a kill.
    if (RefusedAsUnnamed(flags))
        return Leave(-1);
    return Leave(__real_open(path, flags, mode));
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (Enter("write"))
        return -1;
    // With a limit of 37, a write of 100 bytes puts 37 and returns 37; the caller has to write the
    // rest in further calls, which are counted too.
    if (armed && maxWrite > 0 && size > static_cast<size_t>(maxWrite))
        size = static_cast<size_t>(maxWrite);
    return Leave(__real_write(fd, data, size));
}

ssize_t __wrap_read(int fd, void* data, size_t size) {
    ssize_t got = __real_read(fd, data, size);
    // The end of a file (0) and an error (-1) add nothing; the bytes of every descriptor go into
    // one sum.
    if (armed && got > 0)
        bytesRead += got;
    return got;
}

int __wrap_fsync(int fd) {
    if (Enter("fsync"))
        return -1;
    return Leave(__real_fsync(fd));
}

int __wrap_close(int fd) {
    if (Enter("close")) {
        __real_close(fd); // a close that reports failure has still released the descriptor
        return -1;
    }
    return Leave(__real_close(fd));
}

int __wrap_rename(const char* from, const char* to) {
    if (Enter("rename"))
        return -1;
    return Leave(__real_rename(from, to));
}

int __wrap_unlink(const char* path) {
    if (Enter("unlink"))
        return -1;
    return Leave(__real_unlink(path));
}

int __wrap_access(const char* path, int mode) {
    if (Enter("access"))
        return -1;
    return Leave(__real_access(path, mode));
}

int __wrap_fchmod(int fd, mode_t mode) {
    if (Enter("fchmod"))
        return -1;
    return Leave(__real_fchmod(fd, mode));
}

int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (Enter("linkat"))
        return -1;
    return Leave(__real_linkat(fromFolder, from, toFolder, to, flags));
}

int __wrap_flock(int fd, int operation) {
    if (Enter("flock"))
        return -1;
    return Leave(__real_flock(fd, operation));
}

int __wrap_ftruncate(int fd, off_t length) {
    if (Enter("ftruncate"))
        return -1;
    return Leave(__real_ftruncate(fd, length));
}

int __wrap_fchown(int fd, uid_t owner, gid_t group) {
    if (Enter("fchown"))
        return -1;
    return Leave(__real_fchown(fd, owner, group));
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (Enter("openat"))
        return -1;
    // As in open, the refusal works while disarmed, when Enter lets the call pass uncounted.
    if (RefusedAsUnnamed(flags))
        return Leave(-1);
    return Leave(__real_openat(folder, path, flags, mode));
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (Enter("renameat"))
        return -1;
    return Leave(__real_renameat(fromFolder, from, toFolder, to));
}

int __wrap_unlinkat(int folder, const char* path, int flags) {
    if (Enter("unlinkat"))
        return -1;
    return Leave(__real_unlinkat(folder, path, flags));
}

int __wrap_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (Enter("fsetxattr"))
        return -1;
    return Leave(__real_fsetxattr(fd, name, value, size, flags));
}

int __wrap_fremovexattr(int fd, const char* name) {
    if (Enter("fremovexattr"))
        return -1;
    return Leave(__real_fremovexattr(fd, name));
}

int __wrap_fallocate(int fd, int mode, off_t at, off_t length) {
    if (Enter("fallocate"))
        return -1;
    return Leave(__real_fallocate(fd, mode, at, length));
}
}
