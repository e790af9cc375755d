#include "tools/wavemix-channels/LayoutFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Far beyond any form's layout; a bigger file is a wrong file, not one to load into memory.
constexpr off_t kMaxLayoutBytes = 16 * 1024 * 1024;

[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason) {
    throw ChannelsError(std::string("cannot ") + what + " '" + path + "': " + reason);
}

[[noreturn]] void FailErrno(const char* what, const std::string& path, int code) {
    Fail(what, path, std::strerror(code));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : FFd(fd) {}
    ~Descriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return FFd; }
    int Close() {
        int result = ::close(FFd);
        FFd = -1;
        return result;
    }

private:
    int FFd;
};

// The file a write replaces: a link stays a link and the file it names gets the content.
std::string Target(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string target(real);
    std::free(real);
    return target;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

std::string ReadLayoutFile(const std::string& path) {
    // Without O_NONBLOCK a FIFO would hold the open until some writer came along.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        FailErrno("read", path, errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        FailErrno("read", path, errno);
    if (S_ISDIR(info.st_mode))
        FailErrno("read", path, EISDIR);
    if (!S_ISREG(info.st_mode))
        Fail("read", path, "not a regular file");
    if (info.st_size > kMaxLayoutBytes)
        Fail("read", path, "too large for a layout");
    int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        FailErrno("read", path, errno);
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            FailErrno("read", path, errno);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > static_cast<std::size_t>(kMaxLayoutBytes))
            Fail("read", path, "too large for a layout");
    }
    return content;
}

void CheckLayoutWritable(const std::string& path) {
    const std::string target = Target(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        FailErrno("write", path, errno);
    if (!S_ISREG(info.st_mode))
        Fail("write", path, "not a regular file");
    // A file the user made read-only stays so, although the rename could replace it.
    if (::access(target.c_str(), W_OK) != 0)
        FailErrno("write", path, errno);
    if (::access(FolderOf(target).c_str(), W_OK | X_OK) != 0)
        FailErrno("write", path, errno);
}

void WriteLayoutFile(const std::string& path, const std::string& content) {
    CheckLayoutWritable(path);
    const std::string target = Target(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        FailErrno("write", path, errno);

    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.Get() < 0)
        FailErrno("write", path, errno);
    const std::string temp = name.data();
    try {
        if (::fchmod(file.Get(), info.st_mode & 07777) != 0)
            FailErrno("write", path, errno);
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t put = ::write(file.Get(), content.data() + done, content.size() - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                FailErrno("write", path, errno);
            }
            done += static_cast<std::size_t>(put);
        }
        if (::fsync(file.Get()) != 0)
            FailErrno("write", path, errno);
        if (file.Close() != 0)
            FailErrno("write", path, errno);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            FailErrno("write", path, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The new content is whole either way; syncing the folder makes the rename itself last.
    Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
}
