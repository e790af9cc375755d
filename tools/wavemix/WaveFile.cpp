/*
 * Writes 8-bit PCM WAVE files and finds the length of the samples in existing ones. A WaveWriter
 * starts with a header for no data, counts what Append and AppendSilence add in FSize, and on
 * Commit goes back to write the true sizes before the SafeWriter commits the file. The stdio
 * stream has its own duplicate of the SafeWriter's descriptor, so each is closed separately. A
 * failed write drops both and throws ToolError; the writer must not be used after that.
 */
#include "tools/wavemix/WaveFile.h"

#include "tools/wavemix/Cli.h"

#include "platform/files/PlainFile.h"
#include "platform/text/MessageText.h"
#include <wavemix/platform/base/Exception.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// WAVE files are little-endian; shifting the bytes out gives the same file on every machine:
// 0x1234 is stored as 34 12.
void PutWord(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutDword(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetDword(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

constexpr std::size_t HEADER_SIZE = 44;

// The header for `dataSize` sample bytes; the RIFF size counts the pad byte.
void MakeHeader(unsigned char* header, const PCMWAVEFORMAT& format, std::uint64_t dataSize) {
    // For 5 sample bytes the RIFF size is 4 + 8 + 16 + 8 + 6 = 42, which makes a file of 50 bytes,
    // while the data size stays 5.
    std::uint64_t padded = dataSize + (dataSize & 1);
    std::memcpy(header, "RIFF", 4);
    PutDword(header + 4, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + padded));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutDword(header + 16, 16);
    PutWord(header + 20, WAVE_FORMAT_PCM);
    PutWord(header + 22, format.wf.nChannels);
    PutDword(header + 24, format.wf.nSamplesPerSec);
    PutDword(header + 28, format.wf.nAvgBytesPerSec);
    PutWord(header + 32, format.wf.nBlockAlign);
    PutWord(header + 34, 8);
    std::memcpy(header + 36, "data", 4);
    PutDword(header + 40, static_cast<std::uint32_t>(dataSize));
}

} // namespace

void CheckOutputWritable(const std::string& path) {
    try {
        PlanSafeWrite(path);
    } catch (const EInOutError& error) {
        throw ToolError("cannot write '" + EscapedText(path) + "': " + error.Message());
    }
}

WaveWriter::WaveWriter(std::string path, const PCMWAVEFORMAT& format) : FPath(std::move(path)) {
    int fd = -1;
    try {
        FOut = std::make_unique<SafeWriter>(FPath);
        fd = ::dup(FOut->Descriptor());
    } catch (const EInOutError& error) {
        throw ToolError("cannot write '" + EscapedText(FPath) + "': " + error.Message());
    }
    if (fd >= 0)
        FFile = fdopen(fd, "wb");
    if (!FFile) {
        // Saved before close, which may change errno.
        const int code = errno;
        if (fd >= 0)
            close(fd);
        FOut.reset();
        throw ToolError("cannot write '" + EscapedText(FPath) + "': " + std::strerror(code));
    }
    unsigned char header[HEADER_SIZE];
    MakeHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof header, FFile) != sizeof header)
        Fail("write");
    // The header is written again with the real sizes on Commit(); keep the format for it.
    std::memcpy(&FFormat, &format, sizeof format);
}

WaveWriter::~WaveWriter() {
    if (FFile)
        std::fclose(FFile);
}

// Closes the stream itself, because the constructor also calls this and an object whose
// constructor throws gets no destructor call. Clearing FFile keeps the destructor from closing it
// twice in the other cases.
void WaveWriter::Fail(const std::string& what) {
    int code = errno;
    std::fclose(FFile);
    FFile = nullptr;
    FOut.reset();
    throw ToolError("cannot " + what + " '" + EscapedText(FPath) + "': " + std::strerror(code));
}

void WaveWriter::Append(const void* data, std::size_t size) {
    if (size == 0)
        return;
    // Checked before anything is written, so FSize stays within the limit.
    if (FSize + size > MAX_WAVE_DATA) {
        std::fclose(FFile);
        FFile = nullptr;
        FOut.reset();
        throw ToolError("cannot write '" + EscapedText(FPath) +
                        "': the sound is too long for a WAVE file");
    }
    if (std::fwrite(data, 1, size, FFile) != size)
        Fail("write");
    FSize += size;
}

void WaveWriter::AppendSilence(std::size_t size) {
    // Unsigned 8-bit samples rest at 128, not 0. A gap of 10000 bytes goes out as 4096, 4096 and
    // 1808.
    static const std::vector<unsigned char> silence(4096, 128);
    while (size > 0) {
        std::size_t n = size < silence.size() ? size : silence.size();
        Append(silence.data(), n);
        size -= n;
    }
}

void WaveWriter::Commit() {
    // Must come before the seek below, while the stream still stands at the end of the samples.
    if (FSize & 1) {
        const unsigned char pad = 0;
        if (std::fwrite(&pad, 1, 1, FFile) != 1)
            Fail("write");
    }
    unsigned char header[HEADER_SIZE];
    MakeHeader(header, FFormat, FSize);
    if (std::fseek(FFile, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, FFile) != sizeof header || std::fflush(FFile) != 0)
        Fail("write");
    // fclose writes out what is still buffered and can fail, so it comes before the SafeWriter's
    // commit. FFile is cleared first because the stream is gone even when fclose fails.
    std::FILE* file = FFile;
    FFile = nullptr;
    if (std::fclose(file) != 0) {
        int code = errno;
        FOut.reset();
        throw ToolError("cannot write '" + EscapedText(FPath) + "': " + std::strerror(code));
    }
    try {
        FOut->Commit();
    } catch (const EInOutError& error) {
        FOut.reset();
        throw ToolError("cannot write '" + EscapedText(FPath) + "': " + error.Message());
    }
}

// Answers the size the chunk header states, without comparing it with the file's real length.
std::optional<std::uint32_t> ReadDataChunkSize(const std::string& path) {
    // As the mixer opens its files: without waiting, and only a plain file is read.
    int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // A short read, as at the end of the file, counts as a failure.
    auto readAt = [fd](std::uint64_t at, unsigned char* into, std::size_t size) {
        return pread(fd, into, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    };
    unsigned char riff[12];
    if (!readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // Chunks inside the RIFF chunk, each padded to an even size; "data" counts only after "fmt ".
    std::uint64_t end = 8 + static_cast<std::uint64_t>(GetDword(riff + 4));
    std::uint64_t at = 12;
    bool seenFormat = false;
    while (at + 8 <= end) {
        unsigned char chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            return std::nullopt;
        std::uint32_t size = GetDword(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0)
            seenFormat = true;
        else if (seenFormat && std::memcmp(chunk, "data", 4) == 0)
            return size;
        // A "fmt " chunk of 16 bytes at 12 leads to 36; a chunk of 5 bytes takes 14 with its
        // header and pad. The sum is 64-bit, so a huge size cannot wrap the position back and loop
        // forever.
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return std::nullopt;
}
