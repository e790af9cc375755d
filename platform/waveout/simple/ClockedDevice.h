#pragma once
// A device that plays by the real clock: bytes leave the queue at the format's byte rate while
// it runs (not paused, something queued), each block is done when its last byte has left, and
// the bytes go to a sink. Its own thread sleeps until the next block is due; it also moves on
// whenever a caller asks for the position, so the position is exact to the moment asked.
// Backing for the null device and the WAV recorder.
#include "platform/waveout/BlockQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace wavemix::waveout {

class PlaySink {
public:
    virtual ~PlaySink() = default;
    // Called in order, with the device's lock held, for every stretch of bytes played.
    virtual void Played(const BYTE* bytes, DWORD count) = 0;
    // Called after each batch of Played calls: the moment to make the output consistent.
    virtual void Settle() {}
    // Called once when the device closes, after the last Played.
    virtual void Finish() {}
};

// A driver of one clocked device that takes every PCM format: null and the recorder differ
// only in their name and in what they do with the bytes played.
class ClockedDriver : public Driver {
public:
    explicit ClockedDriver(const char* productName) : FProductName(productName) {}
    UINT Count() override { return 1; }
    MMRESULT Caps(UINT, WAVEOUTCAPS& caps) override {
        SetProductName(caps, FProductName);
        caps.wChannels = 2;
        caps.dwSupport = WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Query(UINT, const PCMWAVEFORMAT&) override { return MMSYSERR_NOERROR; }

private:
    const char* FProductName;
};

class ClockedDevice final : public Device {
public:
    ClockedDevice(const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<PlaySink> sink);
    ~ClockedDevice() override;

    MMRESULT Write(WAVEHDR* header) override;
    MMRESULT Pause() override;
    MMRESULT Restart() override;
    MMRESULT Reset() override;
    MMRESULT Position(DWORD& bytes) override;
    MMRESULT Close() override;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void StopThread();
    // All with FLock held.
    void Advance(Clock::time_point now);
    void StartRunIfIdle(Clock::time_point now);
    Clock::time_point FrontDue() const;

    PCMWAVEFORMAT FFormat;
    std::unique_ptr<PlaySink> FSink;
    std::mutex FLock;
    std::condition_variable FWake;
    BlockQueue FQueue;
    bool FPaused = false;
    bool FRunning = false; // bytes are leaving the queue by the clock
    bool FQuit = false;
    Clock::time_point FRunStart;
    std::uint64_t FRunStartFrames = 0; // frames played when the run began
    std::uint64_t FPlayedBytes = 0;    // since open
    DWORD FPosition = 0;               // since open or the last reset
    std::thread FThread;
};

} // namespace wavemix::waveout
