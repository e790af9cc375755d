// The manually clocked device: a driver of one or more identical devices of which one may be
// open at a time, all its state in one place under one lock, so that the test API can look at
// it from any thread.
#include "platform/waveout/ManualDevice.h"

#include "platform/timer/Timer.h"
#include "platform/waveout/Backends.h"
#include "platform/waveout/BlockQueue.h"

#include <cstdint>
#include <mutex>

namespace {

using waveout::BlockQueue;
using waveout::Notify;

// A planned failure for one kind of call: the first "after" calls pass, the next "times" calls are
// refused, then it disarms itself. With after 2 and times 1, the third call gets the code and the
// fourth passes again.
struct Refusal {
    bool armed = false;
    MMRESULT code = 0;
    unsigned after = 0;
    unsigned times = 0; // 0: for ever

    // Answers the code to refuse with, or 0 to go ahead.
    MMRESULT Check() {
        if (!armed)
            return MMSYSERR_NOERROR;
        if (after > 0) {
            --after;
            return MMSYSERR_NOERROR;
        }
        // Testing times first keeps a 0 from being decremented and wrapping round, so such a
        // refusal stays armed until it is replaced or cleared.
        if (times > 0 && --times == 0)
            armed = false;
        return code;
    }
};

// The value of ManualDevice::Call indexes the refusals, so this must be larger than the highest
// value passed to Refused or Refuse.
constexpr int kCallKinds = 5;

class ManualOutput;

// Shared by the driver, the open output and the test functions, and it outlives any one driver.
// The open pointer does not own: the device belongs to whoever called Open, and Close clears the
// pointer, so a device has to be closed before it is destroyed.
struct State {
    std::mutex lock;
    bool installed = false;
    ManualDevice::Options options;
    ManualOutput* open = nullptr;
    std::vector<BYTE> played;
    Refusal refusals[kCallKinds];
    ManualDevice::Counts counts;
};

State& S() {
    static State state;
    return state;
}

// Needs the state's lock, and uses up one step of the plan, so it is asked once per call.
MMRESULT Refused(ManualDevice::Call call) {
    return S().refusals[static_cast<int>(call)].Check();
}

class ManualOutput final : public waveout::Device {
public:
    // notify_ is declared before queue_, which copies it, so finished blocks are reported with
    // this object as the handle.
    ManualOutput(const PCMWAVEFORMAT& format, const Notify& notify)
        : format_(format), notify_{notify.window, this}, queue_(notify_) {}

    MMRESULT Prepare(WAVEHDR*) override {
        std::lock_guard lock(S().lock);
        // Counted before the check, so refused calls show in the counts too, as in Write, Query
        // and Open.
        ++S().counts.prepares;
        return Refused(ManualDevice::Call::Prepare);
    }
    MMRESULT Unprepare(WAVEHDR*) override {
        std::lock_guard lock(S().lock);
        ++S().counts.unprepares;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Write(WAVEHDR* header) override {
        std::lock_guard lock(S().lock);
        ++S().counts.writes;
        if (MMRESULT r = Refused(ManualDevice::Call::Write); r != MMSYSERR_NOERROR)
            return r;
        // From here the block waits: only Play, PlayAll or Reset moves it on.
        queue_.Push(header);
        return MMSYSERR_NOERROR;
    }
    MMRESULT Pause() override {
        std::lock_guard lock(S().lock);
        ++S().counts.pauses;
        paused_ = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Restart() override {
        std::lock_guard lock(S().lock);
        ++S().counts.restarts;
        paused_ = false;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Reset() override {
        std::lock_guard lock(S().lock);
        ++S().counts.resets;
        // Must come before HandBackAll, which empties the queue being counted.
        S().counts.messages += Reported(queue_.Count());
        queue_.HandBackAll();
        // Only the position starts over. The clock totals run on, because PlayLocked advances the
        // test clock by the difference between them.
        position_ = 0;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Position(DWORD& bytes) override {
        std::lock_guard lock(S().lock);
        bytes = position_;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Close() override {
        std::lock_guard lock(S().lock);
        ++S().counts.closes;
        if (!queue_.Empty())
            return WAVERR_STILLPLAYING;
        if (S().open == this)
            S().open = nullptr;
        return MMSYSERR_NOERROR;
    }

    // With the state's lock held.
    DWORD PlayLocked(DWORD bytes) {
        if (paused_)
            return 0;
        // Finished blocks are told from the drop in the count, not from the bytes: a block of
        // length 0 finishes without adding any, and a partly played one adds some without
        // finishing.
        unsigned before = queue_.Count();
        DWORD n = queue_.Drain(bytes, [](const BYTE* data, DWORD count) {
            S().played.insert(S().played.end(), data, data + count);
        });
        S().counts.messages += Reported(before - queue_.Count());
        position_ += n;
        // The clock follows the bytes: whole milliseconds, the fraction kept for next time.
        clockBytes_ += n;
        // Taken from the total, so fractions are not lost. At 44100 bytes a second, plays of 100
        // bytes bring the total to 2, 4, 6 and then 9 ms, so the fourth moves the clock by 3.
        std::uint64_t dueMs = clockBytes_ * 1000u / format_.wf.nAvgBytesPerSec;
        AdvanceTestClock(static_cast<DWORD>(dueMs - clockMs_));
        clockMs_ = dueMs;
        return n;
    }

    bool paused_ = false;
    PCMWAVEFORMAT format_;
    Notify notify_;
    BlockQueue queue_;
    DWORD position_ = 0;

private:
    // Follows CompleteBlock, which posts a message only when there is a window.
    unsigned Reported(unsigned blocks) const { return notify_.window != nullptr ? blocks : 0; }

    std::uint64_t clockBytes_ = 0;
    std::uint64_t clockMs_ = 0;
};

class ManualDriver final : public waveout::Driver {
public:
    UINT Count() override {
        std::lock_guard lock(S().lock);
        return S().options.deviceCount;
    }
    MMRESULT Caps(UINT, WAVEOUTCAPS& caps) override {
        std::lock_guard lock(S().lock);
        if (MMRESULT r = Refused(ManualDevice::Call::Caps); r != MMSYSERR_NOERROR)
            return r;
        waveout::SetProductName(caps, S().options.productName.c_str());
        caps.wChannels = S().options.channels;
        caps.dwSupport = S().options.support;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Query(UINT, const PCMWAVEFORMAT&) override {
        std::lock_guard lock(S().lock);
        ++S().counts.queries;
        return Refused(ManualDevice::Call::Query);
    }
    MMRESULT Open(UINT, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<waveout::Device>& opened) override {
        std::lock_guard lock(S().lock);
        ++S().counts.opens;
        // A planned refusal goes before the test for an open device, so it is used up even when
        // the device is taken.
        if (MMRESULT r = Refused(ManualDevice::Call::Open); r != MMSYSERR_NOERROR)
            return r;
        if (S().open != nullptr)
            return MMSYSERR_ALLOCATED;
        auto device = std::make_unique<ManualOutput>(format, notify);
        // The state keeps a plain pointer for the test functions, while ownership goes to the
        // caller.
        S().open = device.get();
        opened = std::move(device);
        return MMSYSERR_NOERROR;
    }
};

} // namespace

namespace ManualDevice {

// Clears what an earlier test left: played bytes, refusals and counts. The open pointer is not
// touched, so a device left open still makes the next Open answer MMSYSERR_ALLOCATED.
void Install(const Options& options) {
    {
        std::lock_guard lock(S().lock);
        S().installed = true;
        S().options = options;
        S().played.clear();
        for (Refusal& r : S().refusals)
            r = Refusal{};
        S().counts = Counts{};
        UseTestClock(options.clockStart);
    }
    // Done after the lock is released, so this lock and the one inside OverrideDriver are not held
    // together, and the state is ready before a call can reach the new driver.
    waveout::OverrideDriver(std::make_shared<ManualDriver>());
}

void Uninstall() {
    // The override goes first, so CurrentDriver() no longer hands out this driver when the clock
    // changes back. Played bytes and counts stay readable afterwards.
    waveout::OverrideDriver(nullptr);
    std::lock_guard lock(S().lock);
    S().installed = false;
    UseSystemClock();
}

bool IsInstalled() {
    std::lock_guard lock(S().lock);
    return S().installed;
}

DWORD Play(DWORD bytes) {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->PlayLocked(bytes) : 0;
}

DWORD PlayAll() {
    std::lock_guard lock(S().lock);
    if (S().open == nullptr)
        return 0;
    // The amount is read under the same lock as the playing, so a block written meanwhile from
    // another thread waits for the next call. A paused device still gives 0.
    return S().open->PlayLocked(S().open->queue_.Remaining());
}

std::vector<BYTE> Played() {
    std::lock_guard lock(S().lock);
    return S().played;
}

void ClearPlayed() {
    std::lock_guard lock(S().lock);
    S().played.clear();
}

void Refuse(Call call, MMRESULT code, unsigned after, unsigned times) {
    std::lock_guard lock(S().lock);
    // Replaces an earlier plan for the same kind of call, and its counting starts afresh.
    S().refusals[static_cast<int>(call)] = Refusal{true, code, after, times};
}

void StopRefusing() {
    std::lock_guard lock(S().lock);
    for (Refusal& r : S().refusals)
        r = Refusal{};
}

bool IsOpen() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr;
}

bool IsPaused() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr && S().open->paused_;
}

HWND CallbackWindow() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->notify_.window : nullptr;
}

PCMWAVEFORMAT Format() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->format_ : PCMWAVEFORMAT{};
}

// The vector is a copy, but the headers are the caller's own: once a block is played or reset its
// owner may free it, so look at them before that.
std::vector<WAVEHDR*> Queue() {
    std::lock_guard lock(S().lock);
    std::vector<WAVEHDR*> queued;
    if (S().open != nullptr)
        S().open->queue_.ForEach([&](WAVEHDR* h) { queued.push_back(h); });
    return queued;
}

DWORD QueuedBytes() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->queue_.Remaining() : 0;
}

DWORD Position() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->position_ : 0;
}

Counts CallCounts() {
    std::lock_guard lock(S().lock);
    // A copy from one moment; the figures add up over all devices opened since Install.
    return S().counts;
}

} // namespace ManualDevice
