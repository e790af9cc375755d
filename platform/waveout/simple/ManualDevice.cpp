// The manually clocked device: a driver of one or more identical devices of which one may be
// open at a time, all its state in one place under one lock, so that the test API can look at
// it from any thread.
#include "platform/waveout/simple/ManualDevice.h"

#include "platform/timer/Timer.h"
#include "platform/waveout/Backends.h"
#include "platform/waveout/BlockQueue.h"

#include <cstdint>
#include <mutex>

namespace {

using waveout::BlockQueue;
using waveout::Notify;

// A planned failure for one kind of call. With after = 2 and times = 1, the first two calls pass,
// the third gets the code and disarms it, and the fourth passes again.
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
        // With times at 0 the countdown is skipped, so the refusal stays armed. The call that
        // disarms it is itself still refused.
        if (times > 0 && --times == 0)
            armed = false;
        return code;
    }
};

// Must match the number of enumerators in ManualDevice::Call, whose values index the refusals
// array.
constexpr int kCallKinds = 5;

class ManualOutput;

struct State {
    std::mutex lock;
    bool installed = false;
    ManualDevice::Options options;
    // Not owned: the caller of Open holds the device. Set by Open and cleared by a successful
    // Close, so a device must be closed before it is destroyed.
    ManualOutput* open = nullptr;
    std::vector<BYTE> played;
    Refusal refusals[kCallKinds];
    ManualDevice::Counts counts;
};

// Built on first use, so it does not depend on the order in which globals of other files are
// initialised.
State& S() {
    static State state;
    return state;
}

// Needs the state's lock held. Asking has an effect: it uses up one step of the refusal's
// countdown, so ask once per call.
MMRESULT Refused(ManualDevice::Call call) {
    return S().refusals[static_cast<int>(call)].Check();
}

// The queue, format and flags are public because the test functions below read them directly,
// under the state's lock.
class ManualOutput final : public waveout::Device {
public:
    ManualOutput(const PCMWAVEFORMAT& format, const Notify& notify)
        : FFormat(format), FNotify{notify.window, this}, FQueue(FNotify) {}

    MMRESULT Prepare(WAVEHDR*) override {
        std::lock_guard lock(S().lock);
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
        // Decided before the push, so a refused block never enters the queue.
        if (MMRESULT r = Refused(ManualDevice::Call::Write); r != MMSYSERR_NOERROR)
            return r;
        FQueue.Push(header);
        return MMSYSERR_NOERROR;
    }
    MMRESULT Pause() override {
        std::lock_guard lock(S().lock);
        ++S().counts.pauses;
        FPaused = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Restart() override {
        std::lock_guard lock(S().lock);
        ++S().counts.restarts;
        FPaused = false;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Reset() override {
        std::lock_guard lock(S().lock);
        ++S().counts.resets;
        // Counted before the hand-back, which empties the queue. A pause outlasts the reset, as
        // FPaused is left alone.
        S().counts.messages += Reported(FQueue.Count());
        FQueue.HandBackAll();
        FPosition = 0;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Position(DWORD& bytes) override {
        std::lock_guard lock(S().lock);
        bytes = FPosition;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Close() override {
        std::lock_guard lock(S().lock);
        ++S().counts.closes;
        // A refused close leaves the device open with its blocks still queued; play them out or
        // call Reset first.
        if (!FQueue.Empty())
            return WAVERR_STILLPLAYING;
        if (S().open == this)
            S().open = nullptr;
        return MMSYSERR_NOERROR;
    }

    // With the state's lock held.
    DWORD PlayLocked(DWORD bytes) {
        if (FPaused)
            return 0;
        unsigned before = FQueue.Count();
        DWORD n = FQueue.Drain(bytes, [](const BYTE* data, DWORD count) {
            S().played.insert(S().played.end(), data, data + count);
        });
        // Finished blocks leave the queue, so the drop in its count is the number done: with three
        // blocks of 100 bytes, playing 250 finishes two.
        S().counts.messages += Reported(before - FQueue.Count());
        FPosition += n;
        // The clock follows the bytes: whole milliseconds, the fraction kept for next time.
        FClockBytes += n;
        // Worked out from the total, so fractions are not lost. At 8000 bytes a second, 12 bytes
        // are 1.5 ms and move the clock by 1; 12 more make 3 ms in total and move it by 2.
        std::uint64_t dueMs = FClockBytes * 1000u / FFormat.wf.nAvgBytesPerSec;
        AdvanceTestClock(static_cast<DWORD>(dueMs - FClockMs));
        FClockMs = dueMs;
        return n;
    }

    bool FPaused = false;
    PCMWAVEFORMAT FFormat;
    // Must stay declared before FQueue, which is constructed from it.
    Notify FNotify;
    BlockQueue FQueue;
    DWORD FPosition = 0;

private:
    // Without a callback window no message is counted, though the blocks are still finished.
    unsigned Reported(unsigned blocks) const { return FNotify.window != nullptr ? blocks : 0; }

    // Counted since open and, unlike FPosition, untouched by Reset: zeroing only one of this pair
    // would make the difference in PlayLocked wrong.
    std::uint64_t FClockBytes = 0;
    std::uint64_t FClockMs = 0;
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
    // A planned refusal is answered before the check for a device already open. On either failure
    // `opened` is left as it was.
    MMRESULT Open(UINT, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<waveout::Device>& opened) override {
        std::lock_guard lock(S().lock);
        ++S().counts.opens;
        if (MMRESULT r = Refused(ManualDevice::Call::Open); r != MMSYSERR_NOERROR)
            return r;
        if (S().open != nullptr)
            return MMSYSERR_ALLOCATED;
        auto device = std::make_unique<ManualOutput>(format, notify);
        S().open = device.get();
        opened = std::move(device);
        return MMSYSERR_NOERROR;
    }
};

} // namespace

namespace wavemix::ManualDevice {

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
    // Put in place last, so the first call through the driver finds the new options and cleared
    // records.
    waveout::OverrideDriver(std::make_shared<ManualDriver>());
}

void Uninstall() {
    // The driver goes first, then the clock. The played bytes and counts stay readable until the
    // next Install.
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
    // The size is read under the same lock as the playing, so no Write can slip in between.
    return S().open->PlayLocked(S().open->FQueue.Remaining());
}

// Returns a copy made under the lock, so the caller's bytes do not change as more are played.
std::vector<BYTE> Played() {
    std::lock_guard lock(S().lock);
    return S().played;
}

void ClearPlayed() {
    std::lock_guard lock(S().lock);
    S().played.clear();
}

// Replaces an earlier refusal of the same call, including what was left of its countdown; other
// kinds of call keep theirs.
void Refuse(Call call, MMRESULT code, unsigned after, unsigned times) {
    std::lock_guard lock(S().lock);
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
    return S().open != nullptr && S().open->FPaused;
}

HWND CallbackWindow() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->FNotify.window : nullptr;
}

// All zeros when nothing is open, so check IsOpen to tell the cases apart.
PCMWAVEFORMAT Format() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->FFormat : PCMWAVEFORMAT{};
}

// Only the list is copied; the pointers are to the headers passed to Write, still in use by the
// queue.
std::vector<WAVEHDR*> Queue() {
    std::lock_guard lock(S().lock);
    std::vector<WAVEHDR*> queued;
    if (S().open != nullptr)
        S().open->FQueue.ForEach([&](WAVEHDR* h) { queued.push_back(h); });
    return queued;
}

DWORD QueuedBytes() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->FQueue.Remaining() : 0;
}

DWORD Position() {
    std::lock_guard lock(S().lock);
    return S().open != nullptr ? S().open->FPosition : 0;
}

Counts CallCounts() {
    std::lock_guard lock(S().lock);
    return S().counts;
}

} // namespace wavemix::ManualDevice
