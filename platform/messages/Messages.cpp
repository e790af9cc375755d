/*
 * Keeps window classes, windows and per-thread message queues for one process, giving a
 * Win32-style message loop. A window records its class's procedure and the queue of the thread
 * that created it; posting, from any thread, looks the window up and appends to that queue. The
 * owning thread takes messages out through GetMessageA or PeekMessageA, or lets
 * DispatchPendingMessages and PumpMessagesUntil take and dispatch them. One registry mutex guards
 * classes and windows, each queue has its own, and neither kind is held here while a window
 * procedure or the wake hook runs.
 */
#include <wavemix/platform/messages/Messages.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/messages/MessageRing.h"
#include "platform/messages/QueueState.h"
#include "platform/timer/Timer.h"

namespace wavemix {

namespace {

struct QueuedMessage {
    MSG msg;
    // Stamped from nextSequence under the queue's mutex, so the numbers rise from front to back of
    // the ring and DispatchPendingMessages can tell older messages from those posted during its
    // run.
    std::uint64_t sequence;
};

// One per thread that owns windows or runs a loop. Windows keep their owner's queue alive, so a
// post never reaches freed memory even after the owner thread has ended.
struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    MessageRing<QueuedMessage> messages;
    std::uint64_t nextSequence = 0;
    // A flag rather than a queued message, so several PostQuitMessage calls before it is taken
    // yield one WM_QUIT with the last code.
    bool quitPending = false;
    int quitCode = 0;
    std::thread::id owner;
};

struct WindowRecord {
    WNDPROC procedure;
    std::shared_ptr<ThreadQueue> queue;
};

struct ClassRecord {
    std::string name; // lower case
    ATOM atom;
    WNDCLASSA windowClass;
};

// Classes and windows of the process. Lock order: this mutex, then a queue's mutex.
struct Registry {
    std::mutex mutex;
    std::vector<ClassRecord> classes;
    std::unordered_map<std::uintptr_t, WindowRecord> windows;
    std::uintptr_t nextWindow = 0x10000;
    ATOM nextAtom = 0xC000;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::mutex hookMutex;
std::shared_ptr<const MessageWakeHook> wakeHook;
std::atomic<unsigned> beeps{0};

thread_local DWORD lastError = 0;
// Window procedures now running on this thread through DispatchMessageA. While it is above 0,
// DispatchPendingMessages takes nothing and PumpMessagesUntil checks its condition once without
// waiting, so neither re-enters a procedure.
thread_local int procedureDepth = 0;
thread_local std::shared_ptr<ThreadQueue> threadQueue;

ThreadQueue& OurQueue() {
    if (!threadQueue) {
        threadQueue = std::make_shared<ThreadQueue>();
        threadQueue->owner = std::this_thread::get_id();
    }
    return *threadQueue;
}

std::uintptr_t Key(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

std::string Lower(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A null window accepts messages for any window, and bounds of 0 and 0 accept any message number.
// Otherwise both bounds are included: 5 and 9 accept 9 but not 10.
bool Matches(const MSG& msg, HWND window, UINT first, UINT last) {
    if (window != nullptr && msg.hwnd != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return msg.message >= first && msg.message <= last;
}

// Takes the first matching message, or WM_QUIT when none matches and a quit is pending.
// Answers false when there is neither. The caller holds the queue's lock.
bool TakeLocked(ThreadQueue& queue, MSG* out, HWND window, UINT first, UINT last, bool remove) {
    for (std::size_t i = 0; i < queue.messages.size(); ++i) {
        const QueuedMessage& m = queue.messages.at(i);
        if (Matches(m.msg, window, first, last)) {
            *out = m.msg;
            if (remove)
                queue.messages.erase(i);
            return true;
        }
    }
    // The window and range filters do not hold back the quit, and its time is that of the taking,
    // not of PostQuitMessage.
    if (queue.quitPending) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, timeGetTime()};
        if (remove)
            queue.quitPending = false;
        return true;
    }
    return false;
}

struct ProcedureScope {
    ProcedureScope() { ++procedureDepth; }
    ~ProcedureScope() { --procedureDepth; }
    ProcedureScope(const ProcedureScope&) = delete;
    ProcedureScope& operator=(const ProcedureScope&) = delete;
};

} // namespace

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD code) {
    lastError = code;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = Lower(windowClass->lpszClassName);
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const ClassRecord& c : registry.classes)
        if (c.name == name) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    // Atoms run from 0xC000 to 0xFFFF. The increment after the last one wraps the 16-bit counter
    // to 0, which then stays as the mark that none are left.
    if (registry.nextAtom == 0) { // every atom handed out
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    ATOM atom = registry.nextAtom++;
    ClassRecord record{name, atom, *windowClass};
    record.windowClass.lpszClassName = nullptr; // the caller's text need not outlive the call
    record.windowClass.lpszMenuName = nullptr;
    registry.classes.push_back(std::move(record));
    return atom;
}

HWND CreateWindowExA(DWORD, const char* className, const char*, DWORD, int, int, int, int, HWND,
                     HMENU, HINSTANCE, void*) {
    if (className == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Makes sure threadQueue is set before it is copied; that copy ties the window to the creating
    // thread.
    OurQueue();
    std::shared_ptr<ThreadQueue> queue = threadQueue;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const ClassRecord* found = nullptr;
    if (IS_INTRESOURCE(className)) {
        for (const ClassRecord& c : registry.classes)
            if (c.atom == RESOURCE_NUMBER(className))
                found = &c;
    } else {
        std::string name = Lower(className);
        for (const ClassRecord& c : registry.classes)
            if (c.name == name)
                found = &c;
    }
    if (found == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Handles count up and are not reused: 0x10000, then 0x10010. A handle kept after
    // DestroyWindow therefore finds no window instead of a newer one.
    std::uintptr_t key = registry.nextWindow;
    registry.nextWindow += 0x10;
    registry.windows.emplace(key, WindowRecord{found->windowClass.lpfnWndProc, queue});
    return reinterpret_cast<HWND>(key);
}

BOOL DestroyWindow(HWND window) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(Key(window));
    if (window == nullptr || it == registry.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE_;
    }
    // Copied before the erase, which may drop the last other reference; the queue has to outlive
    // queueLock below.
    std::shared_ptr<ThreadQueue> queue = it->second.queue;
    registry.windows.erase(it);
    std::lock_guard queueLock(queue->mutex);
    queue->messages.erase_if([&](const QueuedMessage& m) { return m.msg.hwnd == window; });
    return TRUE_;
}

BOOL IsWindow(HWND window) {
    if (window == nullptr)
        return FALSE_;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.windows.count(Key(window)) != 0 ? TRUE_ : FALSE_;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM first, LPARAM second) {
    std::shared_ptr<ThreadQueue> queue;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = window == nullptr ? registry.windows.end() : registry.windows.find(Key(window));
        if (it == registry.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE_;
        }
        queue = it->second.queue;
        // Queued under the registry lock, so a DestroyWindow on another thread either sees this
        // message and drops it or happens before the window is found.
        std::lock_guard queueLock(queue->mutex);
        queue->messages.push_back(QueuedMessage{MSG{window, message, first, second, timeGetTime()},
                                                queue->nextSequence++});
    }
    queue->arrived.notify_all();
    std::shared_ptr<const MessageWakeHook> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = wakeHook;
    }
    // The local copy keeps the hook alive if SetMessageWakeHook replaces it meanwhile. With
    // hookMutex released, the hook may itself post or install another.
    if (hook)
        (*hook)(queue->owner);
    return TRUE_;
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& queue = OurQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.quitPending = true;
        queue.quitCode = exitCode;
    }
    queue.arrived.notify_all();
}

BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last) {
    // IsWindow takes the registry mutex, so this check comes before the queue is locked. The
    // reverse order could deadlock with PostMessageA.
    if (message == nullptr || (window != nullptr && !IsWindow(window))) {
        SetLastError(message == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    ThreadQueue& queue = OurQueue();
    std::unique_lock lock(queue.mutex);
    // The predicate itself takes the message, under the lock, so finding and removing are one
    // step. A wake for a message the filter rejects goes back to waiting.
    queue.arrived.wait(lock, [&] { return TakeLocked(queue, message, window, first, last, true); });
    return message->message == WM_QUIT ? FALSE_ : TRUE_;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    ThreadQueue& queue = OurQueue();
    std::lock_guard lock(queue.mutex);
    return TakeLocked(queue, message, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE_
                                                                                      : FALSE_;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    WNDPROC procedure = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(Key(message->hwnd));
        if (it == registry.windows.end())
            return 0;
        // Copied out so that the lock is released before the call: the procedure may create or
        // destroy windows or post, and each of these locks the same non-recursive mutex.
        procedure = it->second.procedure;
    }
    ProcedureScope scope;
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL TranslateMessage(const MSG*) {
    return FALSE_;
}

int DispatchPendingMessages() {
    if (procedureDepth > 0)
        return 0;
    ThreadQueue& queue = OurQueue();
    std::uint64_t end;
    {
        std::lock_guard lock(queue.mutex);
        // Only messages numbered below this are dispatched. With nextSequence at 7, messages up to
        // 6 go out; one that a procedure posts meanwhile gets 7 and waits for the next call. A
        // procedure that reposts to itself thus cannot keep this loop running.
        end = queue.nextSequence;
    }
    int dispatched = 0;
    for (;;) {
        MSG msg;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.messages.empty() || queue.messages.front().sequence >= end)
                break;
            msg = queue.messages.front().msg;
            queue.messages.pop_front();
        }
        DispatchMessageA(&msg);
        ++dispatched;
    }
    return dispatched;
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    if (procedureDepth > 0)
        return done();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ThreadQueue& queue = OurQueue();
    for (;;) {
        if (done())
            return true;
        // After a batch the condition is asked again before any waiting. A timeout of 0 still
        // dispatches what is already queued.
        if (DispatchPendingMessages() > 0)
            continue;
        std::unique_lock lock(queue.mutex);
        // Wakes early for a queued message only; a pending quit stays for GetMessageA or
        // PeekMessageA to take.
        if (!queue.arrived.wait_until(lock, deadline, [&] { return !queue.messages.empty(); })) {
            // The condition may use this queue, for instance through PendingMessageCount, which
            // locks the same mutex.
            lock.unlock();
            return done();
        }
    }
}

int PendingMessageCount() {
    ThreadQueue& queue = OurQueue();
    std::lock_guard lock(queue.mutex);
    return static_cast<int>(queue.messages.size());
}

void SetMessageWakeHook(MessageWakeHook hook) {
    std::shared_ptr<const MessageWakeHook> installed;
    // An empty hook leaves the pointer null, which removes the current one. A post that has
    // already copied the old hook may still call it after this returns.
    if (hook)
        installed = std::make_shared<const MessageWakeHook>(std::move(hook));
    std::lock_guard lock(hookMutex);
    wakeHook = std::move(installed);
}

BOOL MessageBeep(UINT) {
    beeps.fetch_add(1, std::memory_order_relaxed);
    // The count rises in any case, but the bell is written only to a terminal, so redirected error
    // output gets no stray control character.
    if (isatty(STDERR_FILENO) == 1) {
        ssize_t written = write(STDERR_FILENO, "\a", 1);
        (void)written;
    }
    return TRUE_;
}

unsigned BeepCount() {
    return beeps.load(std::memory_order_relaxed);
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName) {
    // Only the addresses matter: each slot serves as a distinct non-null handle and no image is
    // loaded. Numbers 19 and 35 both give slot 3.
    static char cursors[16];
    if (instance != nullptr || !IS_INTRESOURCE(cursorName) || cursorName == nullptr)
        return nullptr;
    return reinterpret_cast<HCURSOR>(&cursors[RESOURCE_NUMBER(cursorName) % 16]);
}

HGDIOBJ GetStockObject(int object) {
    static char objects[32];
    if (object < 0 || object >= 32)
        return nullptr;
    return &objects[object];
}

} // namespace wavemix
