#include "platform/waveout/simple/WavBackend.h"

#include "platform/files/PlainFile.h"
#include "platform/text/MessageText.h"
#include "platform/waveout/simple/ClockedDevice.h"
#include "platform/waveout/simple/Recording.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace wavemix::waveout {

namespace {

constexpr DWORD kHeaderBytes = 44;

// What this process last recorded, so that a device opened again on the same file in the same
// format carries on after what is there instead of wiping it (a player that releases and claims
// the device again must not lose what it played before).
struct Recorded {
    std::string path;
    PCMWAVEFORMAT format{};
    DWORD dataBytes = 0;
    bool busy = false; // a device is recording now
};

std::mutex recordedLock;
// Never destroyed: a device still recording when the process ends finishes its file from the
// exit handlers, after this file's objects may be gone.
Recorded& recorded = *new Recorded;

// Whether the latest recording stopped on a failure of its file. Set from the device's thread.
std::atomic<bool> recordingFailed{false};

void PutWord(BYTE* at, WORD v) {
    at[0] = static_cast<BYTE>(v);
    at[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

bool WriteAll(int fd, const BYTE* bytes, std::size_t count, off_t at = -1) {
    while (count > 0) {
        ssize_t n = at < 0 ? ::write(fd, bytes, count) : ::pwrite(fd, bytes, count, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        if (at >= 0)
            at += n;
    }
    return true;
}

class WavFile final : public PlaySink {
public:
    WavFile(int fd, const PCMWAVEFORMAT& format, DWORD dataBytes, std::string path)
        : FFd(fd), FFormat(format), FDataBytes(dataBytes), FPath(std::move(path)) {}
    ~WavFile() override { Finish(); }

    // Writes the whole header; sizes as they stand (pad: the RIFF pad byte is present).
    bool WriteHeader(bool pad) {
        BYTE h[kHeaderBytes];
        std::memcpy(h, "RIFF", 4);
        PutDword(h + 4, 36 + FDataBytes + (pad ? 1 : 0));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutDword(h + 16, 16);
        PutWord(h + 20, FFormat.wf.wFormatTag);
        PutWord(h + 22, FFormat.wf.nChannels);
        PutDword(h + 24, FFormat.wf.nSamplesPerSec);
        PutDword(h + 28, FFormat.wf.nAvgBytesPerSec);
        PutWord(h + 32, FFormat.wf.nBlockAlign);
        PutWord(h + 34, FFormat.wBitsPerSample);
        std::memcpy(h + 36, "data", 4);
        PutDword(h + 40, FDataBytes);
        return WriteAll(FFd, h, sizeof h, 0);
    }

    // From now on this file is what the process records into (recordedLock held by the caller).
    void Claim() { FClaimed = true; }

    void Played(const BYTE* bytes, DWORD count) override {
        if (FFailed)
            return;
        if (!WriteAll(FFd, bytes, count)) {
            Fail();
            return;
        }
        FDataBytes += count;
    }

    // Kept right as it grows, so a process that is killed leaves a file that reads.
    void Settle() override {
        if (!FFailed && !WriteHeader(false))
            Fail();
    }

    void Finish() override {
        if (FFd < 0)
            return;
        if (!FFailed && (FDataBytes & 1) != 0) {
            const BYTE zero = 0;
            if (!WriteAll(FFd, &zero, 1) || !WriteHeader(true))
                Fail();
        } else if (!FFailed) {
            Settle();
        }
        ::close(FFd);
        FFd = -1;
        if (!FClaimed)
            return;
        std::lock_guard lock(recordedLock);
        recorded.busy = false;
        recorded.dataBytes = FFailed ? 0 : FDataBytes;
        if (FFailed)
            recorded.path.clear();
    }

private:
    // What could not be written must not count, nor a part of it that was: the header is made
    // to claim the bytes recorded before, an even count so that no pad byte is needed, and the
    // file is then cut back to them (which frees room, so it works on a full disk too). Should
    // the header not be written, the old one claims less than the file holds, and it stays so.
    void Fail() {
        const int code = errno;
        FFailed = true;
        FDataBytes &= ~DWORD{1};
        if (WriteHeader(false)) {
            // Bytes left beyond what the header claims are only unclaimed: no further harm.
            int ignored = ::ftruncate(FFd, kHeaderBytes + FDataBytes);
            (void)ignored;
        }
        recordingFailed.store(true);
        std::fprintf(stderr, "%s: recording stopped: %s\n", EscapedText(FPath).c_str(),
                     std::strerror(code));
    }

    int FFd;
    PCMWAVEFORMAT FFormat;
    DWORD FDataBytes;
    std::string FPath;
    bool FFailed = false;
    bool FClaimed = false;
};

class WavDriver final : public ClockedDriver {
public:
    explicit WavDriver(std::string path)
        : ClockedDriver("Wave File Recorder"), FPath(std::move(path)) {}

    MMRESULT Open(UINT, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<Device>& opened) override {
        std::lock_guard lock(recordedLock);
        if (recorded.busy)
            return MMSYSERR_ALLOCATED; // one file, one writer
        bool carryOn =
            recorded.path == FPath && std::memcmp(&recorded.format, &format, sizeof format) == 0;
        DWORD dataBytes = carryOn ? recorded.dataBytes : 0;
        // Only into a plain file (or a new one): a FIFO would hold the open until something read
        // it, and a device cannot keep a WAVE file's header right.
        int fd = OpenPlainFile(FPath, O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot record: %s\n", EscapedText(FPath).c_str(),
                         OpenFailureText(fd).c_str());
            return MMSYSERR_NOTENABLED;
        }
        // Drop a pad byte from the last close; the data goes on where it ended.
        if (::ftruncate(fd, kHeaderBytes + dataBytes) != 0 ||
            ::lseek(fd, kHeaderBytes + dataBytes, SEEK_SET) < 0) {
            std::fprintf(stderr, "%s: cannot record: %s\n", EscapedText(FPath).c_str(),
                         std::strerror(errno));
            ::close(fd);
            return MMSYSERR_NOTENABLED;
        }
        auto file = std::make_unique<WavFile>(fd, format, dataBytes, FPath);
        if (!file->WriteHeader(false)) {
            std::fprintf(stderr, "%s: cannot record: %s\n", EscapedText(FPath).c_str(),
                         std::strerror(errno));
            return MMSYSERR_NOTENABLED; // the file closes with it
        }
        recorded.path = FPath;
        recorded.format = format;
        recorded.dataBytes = dataBytes;
        recorded.busy = true;
        recordingFailed.store(false);
        file->Claim();
        opened = std::make_unique<ClockedDevice>(format, notify, std::move(file));
        return MMSYSERR_NOERROR;
    }

private:
    std::string FPath;
};

} // namespace

std::shared_ptr<Driver> MakeWavDriver(const std::string& argument) {
    return std::make_shared<WavDriver>(argument);
}

bool RecordingFailed() {
    return recordingFailed.load();
}

} // namespace wavemix::waveout
