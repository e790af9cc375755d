#include "app/flow/MyDat.h"

#include "platform/files/PlainFile.h"
#include "platform/files/SafeWrite.h"
#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char CtrlZ = 26; // ends a text file wherever it stands
constexpr std::size_t MaxNumberBytes = 32;
// The memo is a line of text; one longer than this is a damaged record, not one to hold in
// memory.
constexpr std::size_t MaxMemoBytes = 1 << 20;

// Blanks, tabs, line ends and every other control byte separate numbers.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

[[noreturn]] void RaiseSystemError(int code) {
    throw EInOutError(std::strerror(code), code);
}

[[noreturn]] void RaiseNotPlain() {
    throw EInOutError("my.dat is not a regular file", EINVAL);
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

// A record is read only from a plain file; the open does not wait (a FIFO would otherwise hold
// the start until something wrote to it).
int OpenRecordForReading(const std::string& fileName) {
    const int fd = OpenPlainFile(fileName, O_RDONLY);
    if (fd == NotAPlainFile)
        RaiseNotPlain();
    if (fd < 0)
        RaiseSystemError(-fd);
    return fd;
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

    // The line up to its CR; raises when it holds more than `limit` bytes.
    std::string ReadLine(std::size_t limit) {
        std::string line;
        for (int c = Peek(); c >= 0 && c != CR; c = Peek()) {
            std::size_t run = 0;
            while (FPos + run < FEnd && FBuffer[FPos + run] != CR && FBuffer[FPos + run] != CtrlZ)
                ++run;
            if (run > limit - line.size())
                throw EInOutError("The first line of my.dat is longer than " +
                                      std::to_string(limit) + " bytes",
                                  EINVAL);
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

std::string RecordContent(const tmy& my) {
    std::string content = my.memo + "\r\n";
    for (LONG value : {my.runs, my.keep1, my.keep2, my.keep3})
        content += std::to_string(value) + "\r\n";
    return content;
}

} // namespace

void ReadPlayRecord(tmy& my, const std::string& fileName) {
    FileDescriptor file(OpenRecordForReading(fileName));
    RecordReader reader(file.Get());
    my.memo = reader.ReadLine(MaxMemoBytes);
    reader.SkipLine();
    reader.ReadNumber(my.runs);
    reader.ReadNumber(my.keep1);
    reader.ReadNumber(my.keep2);
    reader.ReadNumber(my.keep3);
    if (file.Close() != 0)
        RaiseSystemError(errno);
}

void WritePlayRecord(const tmy& my, const std::string& recordName) {
    try {
        // What is no plain file cannot hold a record a later start reads: a plain record takes
        // its place (what a link named is left alone).
        SafeWriter writer(recordName, SafeWriteOptions{.replaceNotPlain = true});
        WriteAll(writer.Descriptor(), RecordContent(my));
        writer.Commit();
    } catch (const EInOutError& error) {
        if (error.Message() == "not a regular file")
            RaiseNotPlain();
        throw;
    }
}
