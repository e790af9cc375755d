#pragma once
// Reading RIFF files, from a file or from an image in memory, chunk by chunk.
//
// Read only. Every position is checked against the end of the source, so chunk sizes that
// claim more than there is (or sizes near 2^32) give short reads and failed searches, never a
// read outside the source and never an endless search.
#include <wavemix/platform/base/Types.h>
#include <wavemix/platform/mmio/MmioInfo.h>

namespace wavemix {

inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
// Open flags. Only reading exists; asking to write or create fails with MMIOERR_CANNOTWRITE.
inline constexpr DWORD MMIO_READ = 0x00000000;
inline constexpr DWORD MMIO_WRITE = 0x00000001;
inline constexpr DWORD MMIO_READWRITE = 0x00000002;
inline constexpr DWORD MMIO_CREATE = 0x00001000;
// Read a file through a buffer of our own (files are always buffered; the flag is accepted).
inline constexpr DWORD MMIO_ALLOCBUF = 0x00010000;

// mmioDescend search flags.
inline constexpr UINT MMIO_FINDCHUNK = 0x0010;
inline constexpr UINT MMIO_FINDRIFF = 0x0020;
inline constexpr UINT MMIO_FINDLIST = 0x0040;

// Error codes: MMIOINFO::wErrorRet after a failed open, and results of the calls below.
inline constexpr UINT MMIOERR_BASE = 256;
inline constexpr UINT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr UINT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr UINT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr UINT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr UINT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr UINT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr UINT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
inline constexpr UINT MMIOERR_INVALIDPARAM = MMIOERR_BASE + 32;

// A chunk: its id, the size of its data, for RIFF and LIST its form type, and where its data
// start in the source (for RIFF and LIST the form type is the first four bytes of the data).
struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};

// Opens fileName (with info nil or its fccIOProc 0), or, with fileName nil, the memory image
// that info describes. Answers nil on failure; when info is given its wErrorRet then holds the
// reason (MMIOERR_FILENOTFOUND, MMIOERR_CANNOTOPEN, MMIOERR_INVALIDPARAM, MMIOERR_CANNOTWRITE,
// MMIOERR_OUTOFMEMORY), and 0 on success. info is not kept.
HMMIO mmioOpenA(const char* fileName, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO mmio, UINT flags);

// Reads up to count bytes at the read position and moves it on; answers the number read, fewer
// at the end of the source (0 there), -1 on a read error or a negative count. Chunk ends mean
// nothing to it.
LONG mmioRead(HMMIO mmio, char* destination, LONG count);
// Moves the read position (origin SEEK_SET, SEEK_CUR or SEEK_END) and answers it; -1 when the
// result would be negative or not fit in a LONG (the position then stays). Past the end is
// allowed; reads there give 0 bytes.
LONG mmioSeek(HMMIO mmio, LONG offset, int origin);

// Finds a chunk, searching from the read position: with MMIO_FINDRIFF a "RIFF" chunk of form
// type chunk->fccType, with MMIO_FINDLIST a "LIST" of that form type, with MMIO_FINDCHUNK a
// chunk of id chunk->ckid; with none of them, the chunk at the read position. Chunks that do
// not match are stepped over by their size rounded up to even. The search ends at the end of
// parent's data (when given) or of the source. Found: fills chunk, leaves the read position at
// the start of its data (after the form type for RIFF and LIST) and answers 0. A found chunk
// may claim more bytes than remain; reading it then comes up short. Not found: answers
// MMIOERR_CHUNKNOTFOUND and puts the read position back where the search began.
MMRESULT mmioDescend(HMMIO mmio, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Moves the read position to the end of chunk's data and past its pad byte when its size is
// odd, even when that lies past the end of the source. Answers 0.
MMRESULT mmioAscend(HMMIO mmio, MMCKINFO* chunk, UINT flags);

} // namespace wavemix
