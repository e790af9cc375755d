/*
 * Plays queued blocks against a clock: the time since a run began tells how many bytes must have
 * played by now. Advance turns that into bytes for the sink and finished blocks. The worker thread
 * in Run calls it whenever the front block falls due, and Write, Pause, Reset, Position and Close
 * call it before they act. All of this state is guarded by lock_, and a run lasts until the queue
 * is dry, a Pause or a Reset.
 */
#include "platform/waveout/ClockedDevice.h"

namespace waveout {

namespace {
constexpr std::uint64_t kMicros = 1000000;
}

ClockedDevice::ClockedDevice(const PCMWAVEFORMAT& format, const Notify& notify,
                             std::unique_ptr<PlaySink> sink)
    : format_(format), sink_(std::move(sink)), queue_(Notify{notify.window, this}) {
    thread_ = std::thread([this] { Run(); });
}

ClockedDevice::~ClockedDevice() {
    StopThread();
}

void ClockedDevice::StopThread() {
    {
        std::lock_guard lock(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ClockedDevice::Advance(Clock::time_point now) {
    if (!running_) {
        queue_.Drain(0, [](const BYTE*, DWORD) {}); // blocks of no length take no time
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - runStart_);
    std::uint64_t us = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    // Counted from the start of the run, not from the last call, so rounding never adds up. At
    // 44100 Hz, 10000 us give 441 frames, or 1764 bytes at a block align of 4.
    std::uint64_t frames = runStartFrames_ + us * format_.wf.nSamplesPerSec / kMicros;
    std::uint64_t dueBytes = frames * format_.wf.nBlockAlign;
    std::uint64_t want = dueBytes > playedBytes_ ? dueBytes - playedBytes_ : 0;
    DWORD max = want > queue_.Remaining() ? queue_.Remaining() : static_cast<DWORD>(want);
    // The sink has the bytes (and has settled) before any block is reported done, so whoever
    // handles the message finds them there.
    DWORD n =
        queue_.Peek(max, [this](const BYTE* bytes, DWORD count) { sink_->Played(bytes, count); });
    if (n > 0)
        sink_->Settle();
    queue_.Drain(n, [](const BYTE*, DWORD) {});
    playedBytes_ += n;
    position_ += n;
    if (queue_.Empty())
        running_ = false; // ran dry: the next write starts a new run from its own moment
}

void ClockedDevice::StartRunIfIdle(Clock::time_point now) {
    if (running_ || paused_ || queue_.Empty())
        return;
    running_ = true;
    runStart_ = now;
    // A run starts on a frame; bytes of a partial frame left over count towards it.
    runStartFrames_ = playedBytes_ / format_.wf.nBlockAlign;
    // With 10 bytes played and an align of 4 the run starts at frame 3, so the 2 missing bytes are
    // due at once.
    if (playedBytes_ % format_.wf.nBlockAlign != 0)
        ++runStartFrames_;
}

ClockedDevice::Clock::time_point ClockedDevice::FrontDue() const {
    std::uint64_t endBytes = playedBytes_ + queue_.FrontRemaining();
    std::uint64_t align = format_.wf.nBlockAlign;
    std::uint64_t endFrames = (endBytes + align - 1) / align;
    std::uint64_t frames = endFrames > runStartFrames_ ? endFrames - runStartFrames_ : 0;
    std::uint64_t rate = format_.wf.nSamplesPerSec;
    // Rounded up, as Advance rounds down: one frame at 44100 Hz lasts 22.7 us, and waking at 22
    // would find nothing due yet.
    std::uint64_t us = (frames * kMicros + rate - 1) / rate;
    return runStart_ + std::chrono::microseconds(us);
}

void ClockedDevice::Run() {
    std::unique_lock lock(lock_);
    while (!quit_) {
        Advance(Clock::now());
        if (running_)
            wake_.wait_until(lock, FrontDue());
        else
            wake_.wait(lock); // idle or paused: asleep until a caller changes something
    }
}

MMRESULT ClockedDevice::Write(WAVEHDR* header) {
    {
        std::lock_guard lock(lock_);
        auto now = Clock::now();
        // Before the push, so that a queue that has run dry ends its run and the new block is not
        // timed from the old start.
        Advance(now);
        queue_.Push(header);
        StartRunIfIdle(now);
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Pause() {
    std::lock_guard lock(lock_);
    Advance(Clock::now());
    paused_ = true;
    // The worker needs no waking: at its old due time it finds no run and sleeps on.
    running_ = false;
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Restart() {
    {
        std::lock_guard lock(lock_);
        paused_ = false;
        StartRunIfIdle(Clock::now());
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Reset() {
    {
        std::lock_guard lock(lock_);
        Advance(Clock::now());
        queue_.HandBackAll();
        running_ = false;
        position_ = 0;
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Position(DWORD& bytes) {
    std::lock_guard lock(lock_);
    Advance(Clock::now());
    bytes = position_;
    return MMSYSERR_NOERROR;
}

MMRESULT ClockedDevice::Close() {
    {
        std::lock_guard lock(lock_);
        Advance(Clock::now());
        if (!queue_.Empty())
            return WAVERR_STILLPLAYING;
    }
    // Outside the lock, which Run needs to see quit_; once joined, the worker cannot call the sink
    // during Finish.
    StopThread();
    sink_->Finish();
    return MMSYSERR_NOERROR;
}

} // namespace waveout
