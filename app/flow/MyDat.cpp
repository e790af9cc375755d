#include "app/flow/MyDat.h"

#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char CtrlZ = 26; // ends a text file wherever it stands
constexpr std::size_t MaxNumberBytes = 32;

// Blanks, tabs, line ends and every other control byte separate numbers.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

[[noreturn]] void RaiseSystemError(int code) {
    throw EInOutError(std::strerror(code), code);
}

// Closes the descriptor once; the caller checks the result of an explicit Close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return FFd; }
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }
    int Close() {
        int fd = FFd;
        FFd = -1;
        return ::close(fd);
    }

private:
    int FFd;
};

// A record is read only from a plain file. The open does not wait (a FIFO would otherwise hold
// the start until something wrote to it); the check comes before the first read.
int OpenRecordForReading(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        RaiseSystemError(errno);
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        RaiseSystemError(errno);
    if (S_ISDIR(info.st_mode))
        RaiseSystemError(EISDIR);
    if (!S_ISREG(info.st_mode))
        throw EInOutError("my.dat is not a regular file", EINVAL);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        RaiseSystemError(errno);
    return file.Release();
}

// "+12", "-5", "$1f": a signed 32-bit number, or nothing for anything else.
std::optional<LONG> ParseNumber(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<LONG>(negative ? -value : value);
}

// Reads the record's bytes the way a text file is read, line and number by number, through a
// small buffer: only the memo is kept whole, so a huge number line costs no memory. A Ctrl-Z
// ends the file wherever it stands.
class RecordReader {
public:
    explicit RecordReader(int fd) : FFd(fd) {}

    std::string ReadLine() {
        std::string line;
        for (int c = Peek(); c >= 0 && c != CR; c = Peek()) {
            std::size_t run = 0;
            while (FPos + run < FEnd && FBuffer[FPos + run] != CR && FBuffer[FPos + run] != CtrlZ)
                ++run;
            line.append(FBuffer + FPos, run);
            FPos += run;
        }
        return line;
    }

    // Past the next CR, and the LF that directly follows it.
    void SkipLine() {
        for (int c = Peek(); c >= 0; c = Peek()) {
            ++FPos;
            if (c == CR) {
                if (Peek() == LF)
                    ++FPos;
                return;
            }
        }
    }

    // Reads one number into `field` and leaves the rest of its line. A file that has ended
    // gives 0; a token that is no number raises and leaves `field` as it was.
    void ReadNumber(LONG& field) {
        int c = Peek();
        while (c >= 0 && IsBlank(static_cast<char>(c))) {
            ++FPos;
            c = Peek();
        }
        if (c < 0) {
            field = 0;
            return;
        }
        char token[MaxNumberBytes];
        std::size_t length = 0;
        while (length < MaxNumberBytes && c >= 0 && !IsBlank(static_cast<char>(c))) {
            token[length++] = static_cast<char>(c);
            ++FPos;
            c = Peek();
        }
        std::string_view text(token, length);
        std::optional<LONG> value = ParseNumber(text);
        if (!value)
            throw EInOutError("Invalid number in my.dat: \"" + std::string(text) + "\"", EINVAL);
        field = *value;
        SkipLine();
    }

private:
    // The next byte without taking it; -1 at the end of the file.
    int Peek() {
        if (FEnded)
            return -1;
        if (FPos == FEnd && !Fill()) {
            FEnded = true;
            return -1;
        }
        char c = FBuffer[FPos];
        if (c == CtrlZ) {
            FEnded = true;
            return -1;
        }
        return static_cast<unsigned char>(c);
    }

    bool Fill() {
        for (;;) {
            ssize_t got = ::read(FFd, FBuffer, sizeof FBuffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                RaiseSystemError(errno);
            }
            FPos = 0;
            FEnd = static_cast<std::size_t>(got);
            return got > 0;
        }
    }

    int FFd;
    char FBuffer[4096];
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FEnded = false;
};

void WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            RaiseSystemError(errno);
        }
        done += static_cast<std::size_t>(put);
    }
}

// The folder part of a path, with its final '/'; nothing for a bare name.
std::string FolderPart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FolderOf(const std::string& fileName) {
    std::string folder = FolderPart(fileName);
    return folder.empty() ? std::string(".") : folder;
}

// The file whose content a write replaces: a record that is a link stays a link and the file
// it names gets the new content, as rewriting it in place would do. A link that names no file
// yet is written through too, making that file.
std::string RecordTarget(const std::string& fileName) {
    constexpr int MaxLinks = 40; // as many as the system itself follows
    std::string path = fileName;
    for (int links = 0; links < MaxLinks; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0)
            RaiseSystemError(errno);
        if (static_cast<std::size_t>(length) == sizeof target)
            RaiseSystemError(ENAMETOOLONG);
        std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : FolderPart(path) + next;
    }
    RaiseSystemError(ELOOP);
}

std::string RecordContent(const tmy& my) {
    std::string content = my.memo + "\r\n";
    for (LONG value : {my.runs, my.keep1, my.keep2, my.keep3})
        content += std::to_string(value) + "\r\n";
    return content;
}

// The new content over the old: written from the start, then the file cut to its length and
// flushed. A failure part-way can leave a mixed record, so this is only for where a rename
// cannot be used.
void WriteInPlace(const std::string& fileName, const std::string& content) {
    // Not waiting in the open: a FIFO with no reader fails instead of holding the close.
    FileDescriptor file(
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        RaiseSystemError(errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        RaiseSystemError(errno);
    WriteAll(file.Get(), content);
    if (S_ISREG(info.st_mode)) {
        if (::ftruncate(file.Get(), static_cast<off_t>(content.size())) != 0)
            RaiseSystemError(errno);
        if (::fsync(file.Get()) != 0)
            RaiseSystemError(errno);
    }
    if (file.Close() != 0)
        RaiseSystemError(errno);
}

// The content goes to a temporary file beside the record, is flushed and renamed over it, so a
// failure leaves the previous record whole. Answers false, having changed nothing, when no
// temporary file can be made there or it cannot be given the record's group.
bool WriteReplacing(const std::string& fileName, const std::string& content,
                    const struct stat* existing) {
    std::string tempName = fileName + ".tmp" + std::to_string(::getpid());
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(tempName.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) { // left behind by an earlier run that was killed
        ::unlink(tempName.c_str());
        fd = ::open(tempName.c_str(), flags, 0666);
    }
    if (fd < 0)
        return false;

    try {
        FileDescriptor file(fd);
        if (existing) {
            struct stat made {};
            if (::fstat(file.Get(), &made) != 0)
                RaiseSystemError(errno);
            if (made.st_gid != existing->st_gid &&
                ::fchown(file.Get(), static_cast<uid_t>(-1), existing->st_gid) != 0) {
                ::unlink(tempName.c_str());
                return false;
            }
            // An existing record keeps the permissions it was given.
            if (::fchmod(file.Get(), existing->st_mode & 07777) != 0)
                RaiseSystemError(errno);
        }
        WriteAll(file.Get(), content);
        if (::fsync(file.Get()) != 0)
            RaiseSystemError(errno);
        if (file.Close() != 0)
            RaiseSystemError(errno);
        if (::rename(tempName.c_str(), fileName.c_str()) != 0)
            RaiseSystemError(errno);
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }

    // Make the rename itself durable; the record is already whole either way, so a folder
    // that cannot be synced is no failure of the write.
    FileDescriptor folder(::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
    return true;
}

} // namespace

void ReadPlayRecord(tmy& my, const std::string& fileName) {
    FileDescriptor file(OpenRecordForReading(fileName));
    RecordReader reader(file.Get());
    my.memo = reader.ReadLine();
    reader.SkipLine();
    reader.ReadNumber(my.runs);
    reader.ReadNumber(my.keep1);
    reader.ReadNumber(my.keep2);
    reader.ReadNumber(my.keep3);
    if (file.Close() != 0)
        RaiseSystemError(errno);
}

void WritePlayRecord(const tmy& my, const std::string& recordName) {
    const std::string fileName = RecordTarget(recordName);
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;

    // A record the user made read-only stays unwritten, as it would if it were rewritten in
    // place; the rename would otherwise replace it regardless.
    if (::access(fileName.c_str(), W_OK) != 0 && errno != ENOENT)
        RaiseSystemError(errno);

    const std::string content = RecordContent(my);
    // A rename would give the record a new owner, part it from its other names, or put a plain
    // file where a device was: those records are rewritten in place.
    if (exists && (existing.st_nlink > 1 || existing.st_uid != ::geteuid() ||
                   S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode))) {
        WriteInPlace(fileName, content);
        return;
    }
    // Where no temporary file can be made beside the record (a folder the user cannot write,
    // though the record is writable), rewriting in place is the only way left to store it.
    if (!WriteReplacing(fileName, content, exists ? &existing : nullptr))
        WriteInPlace(fileName, content);
}
