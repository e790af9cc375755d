/*
 * Walks RIFF-style chunks in a read-only source and hands out their bytes. mmioOpenA builds the
 * source object, mmioClose deletes it, and the calls between them share its read position.
 * mmioDescend scans headers from that position and moves it into the matching chunk, mmioRead
 * consumes bytes from there, and mmioAscend jumps past the chunk so the next search starts at its
 * sibling. Memory and file sources meet in ReadAt, which takes an explicit offset and leaves the
 * position to its callers.
 */
#include "platform/mmio/Mmio.h"

#include "platform/files/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace wavemix {

namespace {

constexpr std::int64_t FileBufferSize = 16 * 1024;
constexpr std::int64_t MaxPosition = std::numeric_limits<LONG>::max();

} // namespace

// A source is a read-only byte range [0, size): a memory image or a file read through a
// window of FileBufferSize bytes. Positions are 64-bit so that arithmetic on 32-bit chunk
// sizes never wraps.
struct MmioObject {
    bool memory = false;
    const unsigned char* image = nullptr;
    int fd = -1;
    // For a file this is its length when opened. It bounds chunk searches and seeks from the end,
    // while file reads go by what pread returns.
    std::int64_t size = 0;
    std::int64_t position = 0;
    std::unique_ptr<unsigned char[]> buffer;
    // The window holds the file bytes [bufferStart, bufferStart + bufferLength). Length 0 at first
    // makes the first small read fill it.
    std::int64_t bufferStart = 0;
    std::int64_t bufferLength = 0;

    ~MmioObject() {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads directly from the file; answers the bytes read, -1 on an error.
    std::int64_t ReadFile(std::int64_t at, unsigned char* destination, std::int64_t count) {
        std::int64_t done = 0;
        while (done < count) {
            // pread may give fewer bytes than asked, so the loop goes on from at + done until
            // count is met or the file ends. An interrupted call is retried.
            ssize_t n = ::pread(fd, destination + done, static_cast<std::size_t>(count - done),
                                static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    // Copies up to count bytes at position at; never touches anything outside the source.
    std::int64_t ReadAt(std::int64_t at, unsigned char* destination, std::int64_t count) {
        if (count <= 0 || at < 0)
            return 0;
        if (memory) {
            if (at >= size)
                return 0;
            std::int64_t n = std::min(count, size - at);
            std::memcpy(destination, image + at, static_cast<std::size_t>(n));
            return n;
        }
        if (count >= FileBufferSize)
            return ReadFile(at, destination, count);
        std::int64_t done = 0;
        while (done < count) {
            std::int64_t p = at + done;
            // A refill starts exactly at p, so small reads in sequence share one file read per
            // window. With the window at [0, 16384), 8 bytes at 16380 take 4 from it, then refill
            // at 16384 for the other 4.
            if (p < bufferStart || p >= bufferStart + bufferLength) {
                std::int64_t n = ReadFile(p, buffer.get(), FileBufferSize);
                if (n < 0)
                    return done > 0 ? done : -1;
                bufferStart = p;
                bufferLength = n;
                if (n == 0)
                    break;
            }
            std::int64_t n = std::min(count - done, bufferStart + bufferLength - p);
            std::memcpy(destination + done, buffer.get() + (p - bufferStart),
                        static_cast<std::size_t>(n));
            done += n;
        }
        return done;
    }

    bool ReadDword(std::int64_t at, DWORD& value) {
        unsigned char b[4];
        if (ReadAt(at, b, 4) != 4)
            return false;
        // Lowest byte first whatever the host's byte order, as RIFF stores sizes and as mmioFOURCC
        // packs ids: the bytes 24 00 00 00 (hex) give 36.
        value = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
                (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
        return true;
    }
};

namespace {

HMMIO Fail(MMIOINFO* info, UINT code) {
    if (info != nullptr) {
        info->wErrorRet = code;
        info->hmmio = nullptr;
    }
    return nullptr;
}

} // namespace

HMMIO mmioOpenA(const char* fileName, MMIOINFO* info, DWORD flags) {
    if ((flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) != 0)
        return Fail(info, MMIOERR_CANNOTWRITE);
    bool memory = info != nullptr && info->fccIOProc == FOURCC_MEM;
    if (info != nullptr && info->fccIOProc != 0 && !memory)
        return Fail(info, MMIOERR_INVALIDPARAM);
    if (!memory && (fileName == nullptr || fileName[0] == '\0'))
        return Fail(info, MMIOERR_INVALIDPARAM);
    // An image of 0 bytes may have a null pointer, because ReadAt returns before touching it.
    if (memory && (info->cchBuffer < 0 || (info->cchBuffer > 0 && info->pchBuffer == nullptr)))
        return Fail(info, MMIOERR_INVALIDPARAM);

    // Until release() below the object is owned here, so a failed step frees it and its destructor
    // closes a descriptor already stored.
    std::unique_ptr<MmioObject> source(new (std::nothrow) MmioObject);
    if (!source)
        return Fail(info, MMIOERR_OUTOFMEMORY);
    if (memory) {
        source->memory = true;
        source->image = reinterpret_cast<const unsigned char*>(info->pchBuffer);
        source->size = info->cchBuffer;
    } else {
        source->buffer.reset(new (std::nothrow) unsigned char[FileBufferSize]);
        if (!source->buffer)
            return Fail(info, MMIOERR_OUTOFMEMORY);
        // Only plain files: a directory cannot be read and a pipe or device could block.
        const int fd = OpenPlainFile(fileName, O_RDONLY);
        if (fd < 0)
            return Fail(info, fd == -ENOENT || fd == -ENOTDIR ? MMIOERR_FILENOTFOUND
                                                              : MMIOERR_CANNOTOPEN);
        source->fd = fd;
        struct stat status {};
        if (::fstat(source->fd, &status) != 0)
            return Fail(info, MMIOERR_CANNOTOPEN);
        source->size = status.st_size;
    }
    HMMIO handle = source.release();
    if (info != nullptr) {
        info->wErrorRet = 0;
        info->hmmio = handle;
    }
    return handle;
}

MMRESULT mmioClose(HMMIO mmio, UINT) {
    if (mmio == nullptr)
        return MMIOERR_INVALIDPARAM;
    delete mmio;
    return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO mmio, char* destination, LONG count) {
    if (mmio == nullptr || count < 0 || (count > 0 && destination == nullptr))
        return -1;
    std::int64_t n =
        mmio->ReadAt(mmio->position, reinterpret_cast<unsigned char*>(destination), count);
    if (n < 0)
        return -1;
    mmio->position += n;
    return static_cast<LONG>(n);
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    if (mmio == nullptr)
        return -1;
    std::int64_t base;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = mmio->position;
        break;
    case SEEK_END:
        base = mmio->size;
        break;
    default:
        return -1;
    }
    std::int64_t target = base + offset;
    if (target < 0 || target > MaxPosition)
        return -1;
    mmio->position = target;
    return static_cast<LONG>(target);
}

MMRESULT mmioDescend(HMMIO mmio, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (mmio == nullptr || chunk == nullptr)
        return MMIOERR_INVALIDPARAM;
    // A parent may claim more than the source holds, so the nearer end counts. For a RIFF chunk at
    // 0 with size 36 in a longer source, dwDataOffset is 8 and the search ends at 44.
    std::int64_t end = mmio->size;
    if (parent != nullptr)
        end = std::min(end, static_cast<std::int64_t>(parent->dwDataOffset) + parent->cksize);

    FOURCC wantId = 0;
    bool byType = false;
    if ((flags & MMIO_FINDRIFF) != 0) {
        wantId = FOURCC_RIFF;
        byType = true;
    } else if ((flags & MMIO_FINDLIST) != 0) {
        wantId = FOURCC_LIST;
        byType = true;
    } else if ((flags & MMIO_FINDCHUNK) != 0) {
        wantId = chunk->ckid;
    }
    // MMIO_FINDCHUNK with ckid 0 is a search for id 0, not for any chunk, hence the flag test.
    bool any = wantId == 0 && !byType && (flags & MMIO_FINDCHUNK) == 0;

    // Every step moves on by at least the 8 bytes of a chunk header, and every position is
    // checked against end before anything is read, so the search always ends.
    for (std::int64_t at = mmio->position; at + 8 <= end;) {
        DWORD id = 0;
        DWORD size = 0;
        if (!mmio->ReadDword(at, id) || !mmio->ReadDword(at + 4, size))
            break;
        bool form = id == FOURCC_RIFF || id == FOURCC_LIST;
        DWORD type = 0;
        // The form type is read only if its 4 bytes lie before end. A RIFF or LIST header cut off
        // there cannot match by type, but can still match by id or with no search flag.
        bool haveType = form && at + 12 <= end && mmio->ReadDword(at + 8, type);
        bool match =
            any || (byType ? id == wantId && haveType && type == chunk->fccType : id == wantId);
        if (match) {
            // dwDataOffset is a DWORD, so a chunk whose data start beyond its range cannot be
            // described and ends the search.
            if (at + 8 > std::numeric_limits<DWORD>::max())
                break;
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = haveType ? type : 0;
            chunk->dwDataOffset = static_cast<DWORD>(at + 8);
            chunk->dwFlags = 0;
            // The scan moves a local offset, so the read position changes only on a match.
            mmio->position = at + 8 + (haveType ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        // Steps over the whole chunk, so chunks nested in a skipped RIFF or LIST are not searched.
        // A chunk at 12 with size 5 leads to 12 + 8 + 5 + 1 = 26; size 0xFFFFFFFF leads to
        // 4294967316, where a 32-bit sum would wrap to 20.
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO mmio, MMCKINFO* chunk, UINT) {
    if (mmio == nullptr || chunk == nullptr)
        return MMIOERR_INVALIDPARAM;
    // Computed from the chunk, not the current position, so it does not matter how much was read.
    // dwDataOffset 20 and cksize 5 give 26, the same place mmioDescend steps to.
    mmio->position =
        static_cast<std::int64_t>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    return MMSYSERR_NOERROR;
}

} // namespace wavemix
