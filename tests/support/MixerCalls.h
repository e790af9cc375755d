#pragma once
// The records a caller of the mixer fills in for its most common calls: a wave image in memory
// as a load source, and a play request.
#include "platform/mmio/Mmio.h"
#include <wavemix/WaveMix.h>

#include <vector>

// The description of `image` as a memory source of WaveMixOpenWave (OPENWAVE_MEMORY); the
// image must outlive the load.
inline MMIOINFO MemoryImage(const std::vector<char>& image) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = image.data();
    info.cchBuffer = static_cast<LONG>(image.size());
    return info;
}

inline const char* AsSource(const MMIOINFO& info) {
    return reinterpret_cast<const char*>(&info);
}

// Loads `image` from memory into the session.
inline MixWave* OpenMemoryWave(hMixSession session, const std::vector<char>& image) {
    const MMIOINFO info = MemoryImage(image);
    return WaveMixOpenWave(session, AsSource(info), nullptr, OPENWAVE_MEMORY);
}

inline MixPlayParams PlayRequest(hMixSession session, LONG channel, MixWave* wave, DWORD flags = 0,
                                 WORD loops = 0, HWND notify = nullptr) {
    MixPlayParams params{};
    params.Size = static_cast<WORD>(sizeof(MixPlayParams));
    params.Session = session;
    params.Channel = channel;
    params.Wave = wave;
    params.NotifyWindow = notify;
    params.Flags = flags;
    params.Loops = loops;
    return params;
}
