#include "app/flow/MyDat.h"

#include <wavemix/platform/base/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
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
    int Close() {
        int fd = FFd;
        FFd = -1;
        return ::close(fd);
    }

private:
    int FFd;
};

std::string ReadWholeFile(const std::string& fileName) {
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        RaiseSystemError(errno);
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            RaiseSystemError(errno);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (file.Close() != 0)
        RaiseSystemError(errno);
    return content;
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

// Walks the record's bytes the way a text file is read line and number by number.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : FText(text) {}

    std::string ReadLine() {
        std::size_t end = FText.find(CR, FPos);
        if (end == std::string_view::npos)
            end = FText.size();
        std::string line(FText.substr(FPos, end - FPos));
        FPos = end;
        return line;
    }

    // Past the next CR, and the LF that directly follows it.
    void SkipLine() {
        std::size_t cr = FText.find(CR, FPos);
        if (cr == std::string_view::npos) {
            FPos = FText.size();
            return;
        }
        FPos = cr + 1;
        if (FPos < FText.size() && FText[FPos] == LF)
            ++FPos;
    }

    // Reads one number into `field` and leaves the rest of its line. A file that has ended
    // gives 0; a token that is no number raises and leaves `field` as it was.
    void ReadNumber(LONG& field) {
        while (FPos < FText.size() && IsBlank(FText[FPos]))
            ++FPos;
        if (FPos == FText.size()) {
            field = 0;
            return;
        }
        const std::size_t start = FPos;
        const std::size_t limit = std::min(FText.size(), start + MaxNumberBytes);
        while (FPos < limit && !IsBlank(FText[FPos]))
            ++FPos;
        std::string_view token = FText.substr(start, FPos - start);
        std::optional<LONG> value = ParseNumber(token);
        if (!value)
            throw EInOutError("Invalid number in my.dat: \"" + std::string(token) + "\"", EINVAL);
        field = *value;
        SkipLine();
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;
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

// The file whose content a write replaces: a record that is a link to another file stays a
// link, and that file gets the new content, as rewriting it in place would do.
std::string RecordTarget(const std::string& fileName) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(fileName.c_str(), nullptr),
                                                     &std::free);
    return real ? std::string(real.get()) : fileName;
}

std::string FolderOf(const std::string& fileName) {
    std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
}

} // namespace

void ReadPlayRecord(tmy& my, const std::string& fileName) {
    std::string content = ReadWholeFile(fileName);
    std::string_view text(content);
    if (std::size_t eof = text.find(CtrlZ); eof != std::string_view::npos)
        text = text.substr(0, eof);

    RecordReader reader(text);
    my.memo = reader.ReadLine();
    reader.SkipLine();
    reader.ReadNumber(my.runs);
    reader.ReadNumber(my.keep1);
    reader.ReadNumber(my.keep2);
    reader.ReadNumber(my.keep3);
}

void WritePlayRecord(const tmy& my, const std::string& recordName) {
    const std::string fileName = RecordTarget(recordName);
    // An existing record keeps the permissions it was given.
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;

    // A record the user made read-only stays unwritten, as it would if it were rewritten in
    // place; the rename below would otherwise replace it regardless.
    if (::access(fileName.c_str(), W_OK) != 0 && errno != ENOENT)
        RaiseSystemError(errno);

    std::string content = my.memo + "\r\n";
    for (LONG value : {my.runs, my.keep1, my.keep2, my.keep3})
        content += std::to_string(value) + "\r\n";

    std::string tempName = fileName + ".tmp" + std::to_string(::getpid());
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(tempName.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) { // left behind by an earlier run that was killed
        ::unlink(tempName.c_str());
        fd = ::open(tempName.c_str(), flags, 0666);
    }
    if (fd < 0)
        RaiseSystemError(errno);

    try {
        FileDescriptor file(fd);
        if (exists && ::fchmod(file.Get(), existing.st_mode & 07777) != 0)
            RaiseSystemError(errno);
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
}
