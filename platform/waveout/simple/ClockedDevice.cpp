/*
 * Plays queued blocks at the format's rate by working out, from the time since the current run
 * began, how many bytes should have gone by now. Write queues a block and may begin a run; Advance
 * passes the due bytes to the sink and then takes them off the queue. The worker thread calls
 * Advance when the front block is due, and callers do so before they read or change the state. The
 * queue, the run and the counters are shared under FLock.
 */
#include "platform/waveout/simple/ClockedDevice.h"

namespace wavemix::waveout {

namespace {
constexpr std::uint64_t kMicros = 1000000;
}

ClockedDevice::ClockedDevice(const PCMWAVEFORMAT& format, const Notify& notify,
                             std::unique_ptr<PlaySink> sink)
    : FFormat(format), FSink(std::move(sink)), FQueue(Notify{notify.window, this}) {
    // Started in the body, when the members that Run uses exist.
    FThread = std::thread([this] { Run(); });
}

ClockedDevice::~ClockedDevice() {
    StopThread();
}

// Call without FLock, which Run needs in order to leave. A second call, from the destructor after
// Close, finds nothing to join.
void ClockedDevice::StopThread() {
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void ClockedDevice::Advance(Clock::time_point now) {
    if (!FRunning) {
        FQueue.Drain(0, [](const BYTE*, DWORD) {}); // blocks of no length take no time
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - FRunStart);
    std::uint64_t us = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    // Counted from the start of the run, so rounding down does not add up over calls. At 44100 Hz
    // with 4-byte frames, 10000 us into a first run gives 441 frames, 1764 bytes due; with 1000
    // already played, 764 are wanted.
    std::uint64_t frames = FRunStartFrames + us * FFormat.wf.nSamplesPerSec / kMicros;
    std::uint64_t dueBytes = frames * FFormat.wf.nBlockAlign;
    std::uint64_t want = dueBytes > FPlayedBytes ? dueBytes - FPlayedBytes : 0;
    DWORD max = want > FQueue.Remaining() ? FQueue.Remaining() : static_cast<DWORD>(want);
    // The sink has the bytes (and has settled) before any block is reported done, so whoever
    // handles the message finds them there.
    DWORD n =
        FQueue.Peek(max, [this](const BYTE* bytes, DWORD count) { FSink->Played(bytes, count); });
    if (n > 0)
        FSink->Settle();
    FQueue.Drain(n, [](const BYTE*, DWORD) {});
    FPlayedBytes += n;
    // Wraps at 32 bits and is zeroed by Reset; the schedule therefore rests on FPlayedBytes, which
    // does neither.
    FPosition += n;
    if (FQueue.Empty())
        FRunning = false; // ran dry: the next write starts a new run from its own moment
}

void ClockedDevice::StartRunIfIdle(Clock::time_point now) {
    if (FRunning || FPaused || FQueue.Empty())
        return;
    FRunning = true;
    FRunStart = now;
    // A run starts on a frame; bytes of a partial frame left over count towards it.
    FRunStartFrames = FPlayedBytes / FFormat.wf.nBlockAlign;
    // With 4-byte frames and 10 bytes played, the run starts at frame 3, so the 2 bytes that
    // complete the frame are due at once.
    if (FPlayedBytes % FFormat.wf.nBlockAlign != 0)
        ++FRunStartFrames;
}

// Rounds up where Advance rounds down, so the block's last byte is due on waking. For 100 frames
// at 44100 Hz this gives 2268 us; at 2267 Advance would find only 99 frames and the thread would
// wake for nothing.
ClockedDevice::Clock::time_point ClockedDevice::FrontDue() const {
    std::uint64_t endBytes = FPlayedBytes + FQueue.FrontRemaining();
    std::uint64_t align = FFormat.wf.nBlockAlign;
    std::uint64_t endFrames = (endBytes + align - 1) / align;
    std::uint64_t frames = endFrames > FRunStartFrames ? endFrames - FRunStartFrames : 0;
    std::uint64_t rate = FFormat.wf.nSamplesPerSec;
    std::uint64_t us = (frames * kMicros + rate - 1) / rate;
    return FRunStart + std::chrono::microseconds(us);
}

void ClockedDevice::Run() {
    std::unique_lock lock(FLock);
    while (!FQuit) {
        Advance(Clock::now());
        if (FRunning)
            FWake.wait_until(lock, FrontDue());
        else
            FWake.wait(lock); // idle or paused: asleep until a caller changes something
    }
}

MMRESULT ClockedDevice::Write(WAVEHDR* header) {
    {
        std::lock_guard lock(FLock);
        auto now = Clock::now();
        // Before the push: a run that has gone dry ends here, so the idle time is not charged to
        // the new block.
        Advance(now);
        FQueue.Push(header);
        StartRunIfIdle(now);
    }
    FWake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Pause() {
    std::lock_guard lock(FLock);
    // Counts what played up to now before the run is dropped. The thread needs no wake: at its old
    // deadline it finds no run and sleeps on.
    Advance(Clock::now());
    FPaused = true;
    FRunning = false;
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Restart() {
    {
        std::lock_guard lock(FLock);
        FPaused = false;
        StartRunIfIdle(Clock::now());
    }
    FWake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Reset() {
    {
        std::lock_guard lock(FLock);
        // The sink gets what was due by now; the rest goes back unplayed.
        Advance(Clock::now());
        FQueue.HandBackAll();
        FRunning = false;
        FPosition = 0;
    }
    FWake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Position(DWORD& bytes) {
    std::lock_guard lock(FLock);
    Advance(Clock::now());
    bytes = FPosition;
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Close() {
    {
        std::lock_guard lock(FLock);
        Advance(Clock::now());
        if (!FQueue.Empty())
            return WAVERR_STILLPLAYING;
    }
    StopThread();
    // The thread has been joined, so it can send no Played after this.
    FSink->Finish();
    return MMSYSERR_NOERROR;
}

} // namespace wavemix::waveout
