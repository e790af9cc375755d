#include "tools/wavemix/WaveFile.h"

#include "tools/wavemix/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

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

WaveWriter::WaveWriter(std::string path, const PCMWAVEFORMAT& format) : FPath(std::move(path)) {
    // The file is replaced by a rename, which must neither turn a link into a file nor replace
    // a device or a pipe: a link is followed to the file it names, anything but a regular file
    // is refused, and a file that is there keeps its permissions.
    std::string target = FPath;
    mode_t mode;
    struct stat info {};
    if (stat(FPath.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw ToolError("cannot write '" + FPath + "': not a regular file");
        if (char* real = realpath(FPath.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    FTarget = target;
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw ToolError("cannot write '" + FPath + "': " + std::strerror(errno));
    FTempPath = name.data();
    fchmod(fd, mode);
    FFile = fdopen(fd, "wb");
    if (!FFile) {
        close(fd);
        unlink(FTempPath.c_str());
        throw ToolError("cannot write '" + FPath + "': " + std::strerror(errno));
    }
    unsigned char header[HEADER_SIZE];
    MakeHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof header, FFile) != sizeof header)
        Fail("write");
    // The header is written again with the real sizes on Commit(); keep the format for it.
    std::memcpy(&FFormat, &format, sizeof format);
}

WaveWriter::~WaveWriter() {
    if (FFile) {
        std::fclose(FFile);
        unlink(FTempPath.c_str());
    }
}

void WaveWriter::Fail(const std::string& what) {
    int code = errno;
    std::fclose(FFile);
    FFile = nullptr;
    unlink(FTempPath.c_str());
    throw ToolError("cannot " + what + " '" + FPath + "': " + std::strerror(code));
}

void WaveWriter::Append(const void* data, std::size_t size) {
    if (size == 0)
        return;
    if (FSize + size > MAX_WAVE_DATA) {
        std::fclose(FFile);
        FFile = nullptr;
        unlink(FTempPath.c_str());
        throw ToolError("cannot write '" + FPath + "': the sound is too long for a WAVE file");
    }
    if (std::fwrite(data, 1, size, FFile) != size)
        Fail("write");
    FSize += size;
}

void WaveWriter::AppendSilence(std::size_t size) {
    static const std::vector<unsigned char> silence(4096, 128);
    while (size > 0) {
        std::size_t n = size < silence.size() ? size : silence.size();
        Append(silence.data(), n);
        size -= n;
    }
}

void WaveWriter::Commit() {
    if (FSize & 1) {
        const unsigned char pad = 0;
        if (std::fwrite(&pad, 1, 1, FFile) != 1)
            Fail("write");
    }
    unsigned char header[HEADER_SIZE];
    MakeHeader(header, FFormat, FSize);
    if (std::fseek(FFile, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, FFile) != sizeof header)
        Fail("write");
    if (std::fflush(FFile) != 0 || fsync(fileno(FFile)) != 0)
        Fail("write");
    std::FILE* file = FFile;
    FFile = nullptr;
    if (std::fclose(file) != 0) {
        int code = errno;
        unlink(FTempPath.c_str());
        throw ToolError("cannot write '" + FPath + "': " + std::strerror(code));
    }
    if (std::rename(FTempPath.c_str(), FTarget.c_str()) != 0) {
        int code = errno;
        unlink(FTempPath.c_str());
        throw ToolError("cannot write '" + FPath + "': " + std::strerror(code));
    }
}

std::optional<std::uint32_t> ReadDataChunkSize(const std::string& path) {
    // As the mixer opens its files: without waiting, and only a plain file is read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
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
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return std::nullopt;
}
