/*
 * Loads a layout file whole and replaces its content, turning file errors into a ChannelsError
 * such as "cannot read 'PATH': REASON". Size check, reading and locking go through one open
 * descriptor, so they concern the same file even if the name is moved to another meanwhile. The
 * guarded save locks that file, makes sure the name still leads to it, compares its text and only
 * then calls the plain save, which takes effect at Commit.
 */
#include "tools/wavemix-channels/LayoutFile.h"

#include "platform/files/PlainFile.h"
#include "platform/files/SafeWrite.h"
#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Far beyond any form's layout; a bigger file is a wrong file, not one to load into memory.
constexpr off_t kMaxLayoutBytes = 16 * 1024 * 1024;

[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason) {
    throw ChannelsError(std::string("cannot ") + what + " '" + path + "': " + reason);
}

[[noreturn]] void FailErrno(const char* what, const std::string& path, int code) {
    Fail(what, path, std::strerror(code));
}

// Owns one file descriptor and closes it when destroyed, which also ends a flock taken through it.
// A negative value, left by a failed open or a move, is held but not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : FFd(fd) {}
    ~Descriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    int Get() const { return FFd; }

private:
    int FFd;
};

std::string ReadLayoutFrom(const Descriptor& file, const std::string& path) {
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        FailErrno("read", path, errno);
    if (info.st_size > kMaxLayoutBytes)
        Fail("read", path, "too large for a layout");
    std::string content;
    char buffer[65536];
    // pread takes its position from `at`, so the read starts at byte 0 wherever the descriptor
    // stands, and an interrupted call is repeated at the same place.
    for (off_t at = 0;;) {
        ssize_t got = ::pread(file.Get(), buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            FailErrno("read", path, errno);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        at += got;
        // The file may grow after fstat, so the bytes received are counted too. Exactly 16777216
        // bytes pass; one more fails.
        if (content.size() > static_cast<std::size_t>(kMaxLayoutBytes))
            Fail("read", path, "too large for a layout");
    }
    return content;
}

Descriptor OpenForReading(const std::string& path) {
    Descriptor file(OpenPlainFile(path, O_RDONLY));
    // The negative result itself carries the reason for OpenFailureText; errno is not consulted.
    if (file.Get() < 0)
        Fail("read", path, OpenFailureText(file.Get()));
    return file;
}
} // namespace

std::string ReadLayoutFile(const std::string& path) {
    return ReadLayoutFrom(OpenForReading(path), path);
}

void CheckLayoutWritable(const std::string& path) {
    try {
        const SafeWritePlan plan = PlanSafeWrite(path);
        // A missing file is not an error to PlanSafeWrite, but a layout to edit must exist, so the
        // ENOENT text is supplied here. The handler below does not catch this ChannelsError.
        if (!plan.exists)
            Fail("write", path, std::strerror(ENOENT));
    } catch (const EInOutError& error) {
        Fail("write", path, error.Message());
    }
}

void WriteLayoutFile(const std::string& path, const std::string& content) {
    CheckLayoutWritable(path);
    try {
        SafeWriter writer(path);
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t put =
                ::write(writer.Descriptor(), content.data() + done, content.size() - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                FailErrno("write", path, errno);
            }
            // One write may take only part of the bytes; the next round sends the rest from here.
            done += static_cast<std::size_t>(put);
        }
        writer.Commit();
    } catch (const EInOutError& error) {
        Fail("write", path, error.Message());
    }
}

void WriteLayoutFileIfUnchanged(const std::string& path, const std::string& expected,
                                const std::string& content) {
    // The lock is on the file the name stands for at the time: a save that replaced it while
    // this one waited leaves the lock on a file that is no longer the layout.
    for (;;) {
        Descriptor file = OpenForReading(path);
        int locked;
        do
            locked = ::flock(file.Get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0)
            FailErrno("write", path, errno);
        struct stat held {};
        struct stat named {};
        if (::fstat(file.Get(), &held) != 0)
            FailErrno("write", path, errno);
        // A different device or inode means the name was given to another file, so the lock
        // protects the wrong one. `continue` closes the descriptor, which frees that lock, and
        // starts over; if the name is gone, the next open reports it.
        if (::stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino)
            continue;
        // Compared only after the lock is held, so no other save that takes the lock can slip in
        // between the comparison and the write.
        if (ReadLayoutFrom(file, path) != expected)
            Fail("write", path, "it changed while the dialog was open; nothing written");
        // `file` stays open across this call, which keeps the lock until the new content is in
        // place.
        WriteLayoutFile(path, content);
        return;
    }
}
