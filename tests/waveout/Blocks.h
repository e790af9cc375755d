#pragma once
// Output blocks for device tests: data the test owns, a header that points at it, and formats.
#include "platform/waveout/WaveOut.h"
#include "tests/support/PcmFormat.h"

#include <cstddef>
#include <vector>

struct TestBlock {
    std::vector<BYTE> data;
    WAVEHDR header{};

    TestBlock(std::size_t length, BYTE first) : data(length) {
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<BYTE>(first + i);
        header.lpData = reinterpret_cast<char*>(data.data());
        header.dwBufferLength = static_cast<DWORD>(length);
    }
    TestBlock(const TestBlock&) = delete;
    TestBlock& operator=(const TestBlock&) = delete;
};

inline const WAVEFORMAT* AsFormat(const PCMWAVEFORMAT& f) {
    return &f.wf;
}
