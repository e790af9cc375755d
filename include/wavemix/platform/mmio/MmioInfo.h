#pragma once
// The description of a RIFF image in memory, as WaveMixOpenWave takes it with OPENWAVE_MEMORY:
//
//   wavemix::MMIOINFO info{};              // all zero
//   info.fccIOProc = wavemix::FOURCC_MEM;
//   info.pchBuffer = image;                // the RIFF WAVE bytes
//   info.cchBuffer = imageSize;
//   MixWave* wave = WaveMixOpenWave(session, reinterpret_cast<const char*>(&info), nullptr,
//                                   OPENWAVE_MEMORY);
//
// The image is read during the call only; the description is not changed (the mixer opens a
// copy of it).
#include <wavemix/platform/base/Types.h>

namespace wavemix {

struct MmioObject;
using HMMIO = MmioObject*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) |
           (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

// The I/O procedure code of a memory image (MMIOINFO::fccIOProc).
inline constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// Fill it with zeros, then set fccIOProc to FOURCC_MEM, pchBuffer and cchBuffer to the image;
// adwInfo[0] (the growth increment) stays 0: an image never grows. wErrorRet receives the
// reason of a failed open.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    UINT wErrorRet;
    LONG cchBuffer;
    const char* pchBuffer;
    DWORD adwInfo[3];
    HMMIO hmmio;
};

} // namespace wavemix
