#pragma once
// Output blocks for device tests: data the test owns, a header that points at it, and formats.
#include "tests/support/PcmFormat.h"
#include <wavemix/platform/waveout/WaveOut.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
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

// A new block of `length` bytes counting up from `first`, kept in `blocks`, prepared and
// written to the device; both calls are expected to succeed.
inline TestBlock& WriteTestBlock(HWAVEOUT device, std::vector<std::unique_ptr<TestBlock>>& blocks,
                                 std::size_t length, BYTE first) {
    blocks.push_back(std::make_unique<TestBlock>(length, first));
    TestBlock& b = *blocks.back();
    EXPECT_EQ(waveOutPrepareHeader(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    return b;
}
