/*
 * Checks the window and message calls from the caller's side: registering classes, creating and
 * destroying windows, posting, peeking, dispatching, quitting, waking and beeping. A test usually
 * makes a window through the fixture, posts to it from its own or a second thread, then pumps on
 * the thread that created it. The window procedures append what they get to one shared list, which
 * the test then compares with what it posted. That list and the nesting counters are globals, so
 * the fixture resets them before a test and empties the queue after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/QueueState.h"
#include <wavemix/platform/messages/Messages.h>

namespace {

// One message as a procedure saw it, with the thread that ran the procedure, so a test can prove
// delivery happened on the window's owner.
struct Received {
    HWND window;
    UINT message;
    WPARAM first;
    LPARAM second;
    std::thread::id thread;
};

// Window procedures are plain functions, so the tests share one recorder.
std::vector<Received> received;
// How many procedures are running now, and the highest that number has reached; 1 means no
// procedure ever ran inside another.
int depth = 0;
int deepest = 0;

// Returns 7 rather than the 0 that DefWindowProcA gives, so a test can tell that DispatchMessageA
// passed on this procedure's own result.
LRESULT RecordingProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    received.push_back({window, message, first, second, std::this_thread::get_id()});
    return 7;
}

// Nothing here unregisters a class, and registering a name twice fails, so the counter runs on
// across tests: PlatformTestClass1, then PlatformTestClass2.
std::string UniqueClassName() {
    static int n = 0;
    return "PlatformTestClass" + std::to_string(++n);
}

HWND MakeWindow(WNDPROC proc) {
    std::string name = UniqueClassName();
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = name.c_str();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a window.
    EXPECT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, name.c_str(), "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    return window;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        depth = deepest = 0;
    }
    void TearDown() override {
        // Goes first, because a hook may hold references to locals of the test body, which has
        // already ended.
        SetMessageWakeHook(nullptr);
        for (HWND w : windows)
            if (IsWindow(w))
                DestroyWindow(w);
        // Removes leftovers without dispatching them, so no procedure runs here and the next test
        // starts with an empty queue.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Windows made here are destroyed in TearDown; a test may destroy one earlier, since TearDown
    // asks IsWindow first.
    HWND Window(WNDPROC proc = RecordingProc) {
        windows.push_back(MakeWindow(proc));
        return windows.back();
    }
    std::vector<HWND> windows;
};

TEST_F(Messages, ClassRegistersOnceWhateverTheCase) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "PlatformTestOnce";
    SetLastError(0);
    EXPECT_NE(RegisterClassA(&wc), 0);
    wc.lpszClassName = "platformtestONCE";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // Pins the number behind the constant, for callers that compare with the bare value.
    EXPECT_EQ(GetLastError(), 1410u);

    WNDCLASSA noProc{};
    noProc.lpszClassName = "PlatformTestNoProc";
    EXPECT_EQ(RegisterClassA(&noProc), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Messages, CreateFailsForUnknownClassAndStockValuesAreOpaque) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClassHere", "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(LTGRAY_BRUSH), nullptr);
    EXPECT_EQ(DefWindowProcA(nullptr, WM_USER, 1, 2), 0);
}

TEST_F(Messages, PostedFromAnotherThreadArriveOnTheOwnerInOrder) {
    HWND a = Window();
    HWND b = Window();
    constexpr int Count = 2000;
    std::thread poster([&] {
        // Spreads one numbered sequence over two windows (0 to b, 1 and 2 to a, 3 to b), so the
        // check below covers order across windows, not just within one.
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(PostMessageA(i % 3 == 0 ? b : a, WM_USER + 1, static_cast<WPARAM>(i), -i),
                      TRUE_);
    });
    bool all = PumpMessagesUntil([&] { return received.size() == std::size_t{Count}; }, 20000);
    // Joined before the assertion: a failed ASSERT returns at once, and destroying a joinable
    // thread ends the process.
    poster.join();
    ASSERT_TRUE(all);
    for (int i = 0; i < Count; ++i) {
        const Received& r = received[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.first, static_cast<WPARAM>(i));
        EXPECT_EQ(r.second, -i);
        EXPECT_EQ(r.window, i % 3 == 0 ? b : a);
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        if (HasFailure())
            break;
    }
}

TEST_F(Messages, DestroyedWindowGetsNothingAndOthersKeepTheirs) {
    HWND doomed = Window();
    HWND kept = Window();
    PostMessageA(doomed, WM_USER, 1, 0);
    PostMessageA(kept, WM_USER, 2, 0);
    PostMessageA(doomed, WM_USER, 3, 0);
    PostMessageA(kept, WM_USER, 4, 0);
    EXPECT_EQ(DestroyWindow(doomed), TRUE_);
    EXPECT_FALSE(IsWindow(doomed));
    EXPECT_EQ(PostMessageA(doomed, WM_USER, 5, 0), FALSE_);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(DestroyWindow(doomed), FALSE_);
    // Of the four posts accepted, 1 and 3 went with their window, and 5 was refused, which leaves
    // 2 and 4.
    EXPECT_EQ(DispatchPendingMessages(), 2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, 2u);
    EXPECT_EQ(received[1].first, 4u);
    EXPECT_EQ(received[0].window, kept);
    // A handle is never handed out again, so the stale one stays dead.
    HWND fresh = Window();
    EXPECT_NE(fresh, doomed);
    EXPECT_FALSE(IsWindow(doomed));
}

TEST_F(Messages, DestroyRacingWithPostsLeavesNothingBehind) {
    HWND target = Window();
    std::atomic<bool> destroyed{false};
    std::atomic<int> accepted{0};
    std::atomic<int> acceptedAfterDestroy{0};
    std::thread poster([&] {
        for (int i = 0; i < 100000; ++i) {
            // Read before the post. If it is true, DestroyWindow had already returned when the
            // post began, so acceptance is an error; read afterwards, it would also count posts
            // that legitimately won the race.
            bool gone = destroyed.load();
            if (PostMessageA(target, WM_USER, 0, 0)) {
                ++accepted;
                if (gone)
                    ++acceptedAfterDestroy;
            } else if (gone) {
                break;
            }
        }
    });
    // Holds the destruction back until posts are flowing, so that the two overlap.
    while (accepted.load() < 100)
        std::this_thread::yield();
    DestroyWindow(target);
    destroyed = true;
    poster.join();
    EXPECT_EQ(acceptedAfterDestroy.load(), 0);
    EXPECT_EQ(PendingMessageCount(), 0);
    EXPECT_EQ(DispatchPendingMessages(), 0);
    EXPECT_TRUE(received.empty());
}

// Posts to itself and tries to dispatch from inside the procedure.
LRESULT ReentrantProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    ++depth;
    deepest = std::max(deepest, depth);
    received.push_back({window, message, first, second, std::this_thread::get_id()});
    if (first < 5)
        PostMessageA(window, message, first + 1, 0);
    // The message posted just above may be pending, yet a nested dispatch must deliver nothing.
    EXPECT_EQ(DispatchPendingMessages(), 0);
    EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 1000)); // answers at once
    --depth;
    return 0;
}

TEST_F(Messages, NeverDispatchedInsideARunningProcedure) {
    HWND w = Window(ReentrantProc);
    PostMessageA(w, WM_USER, 0, 0);
    // What the procedures post waits for the next call: one message per call.
    for (int call = 1; call <= 6; ++call) {
        // The first call delivers 0, whose procedure posts 1; the sixth delivers 5, which posts
        // nothing, so a seventh finds the queue empty.
        EXPECT_EQ(DispatchPendingMessages(), 1);
        EXPECT_EQ(received.size(), static_cast<std::size_t>(call));
    }
    EXPECT_EQ(DispatchPendingMessages(), 0);
    EXPECT_EQ(deepest, 1);
}

LRESULT ThrowingProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    // Recorded before the throw, so the failed message counts among the two received.
    received.push_back({window, message, first, second, std::this_thread::get_id()});
    if (first == 1)
        throw std::runtime_error("refill failed");
    return 0;
}

TEST_F(Messages, ExceptionFromAProcedureReachesTheLoopAndLeavesTheRestQueued) {
    HWND w = Window(ThrowingProc);
    PostMessageA(w, WM_USER, 1, 0);
    PostMessageA(w, WM_USER, 2, 0);
    EXPECT_THROW(DispatchPendingMessages(), std::runtime_error);
    // The message that threw is used up and not queued again; only the second remains.
    EXPECT_EQ(PendingMessageCount(), 1);
    EXPECT_EQ(DispatchPendingMessages(), 1); // not stuck as if inside a procedure
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].first, 2u);
}

TEST_F(Messages, WakeHookNamesTheOwnerThreadOfEveryPost) {
    HWND w = Window();
    std::mutex mutex;
    std::vector<std::thread::id> woken;
    SetMessageWakeHook([&](std::thread::id owner) {
        // The lock allows for the hook running on the posting thread. The reads below need none,
        // as they follow the join.
        std::lock_guard lock(mutex);
        woken.push_back(owner);
    });
    std::thread poster([&] {
        PostMessageA(w, WM_USER, 1, 0);
        PostMessageA(w, WM_USER, 2, 0);
    });
    poster.join();
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[0], std::this_thread::get_id());
    EXPECT_EQ(woken[1], std::this_thread::get_id());
    SetMessageWakeHook(nullptr);
    PostMessageA(w, WM_USER, 3, 0);
    // Without a hook the post is still queued but not reported: two wakes, three messages to
    // dispatch.
    EXPECT_EQ(woken.size(), 2u);
    EXPECT_EQ(DispatchPendingMessages(), 3);
}

TEST_F(Messages, GetMessageBlocksUntilAPostAndQuitComesAfterEarlierMessages) {
    HWND w = Window();
    std::thread poster([&] {
        // Gives GetMessageA time to start waiting, so the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(w, WM_USER, 9, 0);
    });
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE_);
    poster.join();
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(DispatchMessageA(&msg), 7);

    PostMessageA(w, WM_USER, 10, 0);
    PostQuitMessage(3);
    PostMessageA(w, WM_USER, 11, 0);
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE), TRUE_);
    EXPECT_EQ(msg.wParam, 10u);
    // Delivers 10 and 11, although 11 was posted after the quit.
    EXPECT_EQ(DispatchPendingMessages(), 2); // quit stays for GetMessageA
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE_);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // The quit is reported once; GetMessageA has used it up.
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), FALSE_);
}

TEST_F(Messages, FiltersTakeOnlyMatchingMessages) {
    HWND a = Window();
    HWND b = Window();
    PostMessageA(a, WM_USER + 1, 1, 0);
    PostMessageA(b, WM_USER + 2, 2, 0);
    PostMessageA(a, WM_USER + 3, 3, 0);
    MSG msg{};
    ASSERT_EQ(PeekMessageA(&msg, b, 0, 0, PM_REMOVE), TRUE_);
    EXPECT_EQ(msg.wParam, 2u);
    // Matches by message range alone and passes over the older message 1, which stays queued.
    ASSERT_EQ(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE), TRUE_);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(PeekMessageA(&msg, b, 0, 0, PM_REMOVE), FALSE_);
    EXPECT_EQ(PendingMessageCount(), 1);
}

TEST_F(Messages, PumpGivesUpAtTheTimeoutWhenNothingComes) {
    Window();
    EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 30));
    // A condition that already holds succeeds even with no time to wait.
    EXPECT_TRUE(PumpMessagesUntil([] { return true; }, 0));
}

TEST_F(Messages, BeepsAreCounted) {
    // The fixture does not reset this count, so the test compares with its starting value.
    unsigned before = BeepCount();
    EXPECT_EQ(MessageBeep(1), TRUE_);
    MessageBeep(1);
    EXPECT_EQ(BeepCount(), before + 2);
}

} // namespace
