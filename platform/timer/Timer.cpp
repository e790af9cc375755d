/*
 * Answers readings and pauses from the steady clock or, while an atomic flag is set, from an
 * atomic counter that the calls here set and advance; each call looks at the flag anew.
 */
#include "platform/timer/Timer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace wavemix {

namespace {

std::atomic<bool> testClockInUse{false};
std::atomic<DWORD> testClockNow{0};

DWORD SystemMilliseconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeps the low 32 bits of the count, which makes the wrap: 4294967301 ms reads as 5.
    return static_cast<DWORD>(static_cast<unsigned long long>(ms));
}

} // namespace

DWORD timeGetTime() {
    if (testClockInUse.load(std::memory_order_acquire))
        return testClockNow.load(std::memory_order_acquire);
    return SystemMilliseconds();
}

void UseTestClock(DWORD startMs) {
    // The time goes in before the flag, so a thread that sees the flag set here reads startMs or
    // later, not a leftover count.
    testClockNow.store(startMs, std::memory_order_release);
    testClockInUse.store(true, std::memory_order_release);
}

void AdvanceTestClock(DWORD ms) {
    if (testClockInUse.load(std::memory_order_acquire))
        testClockNow.fetch_add(ms, std::memory_order_acq_rel); // unsigned: wraps round
}

void UseSystemClock() {
    testClockInUse.store(false, std::memory_order_release);
}

bool IsTestClockInUse() {
    return testClockInUse.load(std::memory_order_acquire);
}

void Sleep(DWORD ms) {
    if (testClockInUse.load(std::memory_order_acquire)) {
        AdvanceTestClock(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace wavemix
