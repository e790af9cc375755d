/*
 * Creates a window whose procedure stores each message instead of acting on it. The procedure is
 * static, so a map from handle to object, shared by all these windows under one lock, leads a
 * message back to its SpyWindow; a second lock, one per object, guards the record while another
 * thread reads it.
 */
#include "tests/platform/waveout/SpyWindow.h"

#include <wavemix/platform/waveout/WaveOut.h>

#include <map>

namespace {
std::mutex windowsLock;
std::map<HWND, SpyWindow*> windows;
const char* const kClass = "WaveOutTestWindow";
} // namespace

SpyWindow::SpyWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &SpyWindow::Procedure;
    wc.lpszClassName = kClass;
    RegisterClassA(&wc); // already registered by an earlier window: fine
    FWindow =
        CreateWindowExA(0, kClass, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Entered only once the handle is known: a message dispatched during creation finds no entry
    // and takes the default path.
    std::lock_guard lock(windowsLock);
    windows[FWindow] = this;
}

SpyWindow::~SpyWindow() {
    {
        // Erased first, so messages sent by DestroyWindow no longer reach this object. The lock
        // ends before that call because Procedure takes it too, and std::mutex is not recursive.
        std::lock_guard lock(windowsLock);
        windows.erase(FWindow);
    }
    DestroyWindow(FWindow);
}

LRESULT SpyWindow::Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    SpyWindow* self = nullptr;
    {
        std::lock_guard lock(windowsLock);
        if (auto it = windows.find(window); it != windows.end())
            self = it->second;
    }
    if (self == nullptr)
        return DefWindowProcA(window, message, first, second);
    std::lock_guard lock(self->FLock);
    self->FReceived.push_back({message, first, second, std::this_thread::get_id()});
    return 0;
}

std::vector<ReceivedMessage> SpyWindow::Received() const {
    std::lock_guard lock(FLock);
    return FReceived;
}

std::vector<const void*> SpyWindow::DoneHeaders() const {
    std::lock_guard lock(FLock);
    std::vector<const void*> headers;
    for (const ReceivedMessage& m : FReceived)
        if (m.message == MM_WOM_DONE)
            headers.push_back(reinterpret_cast<const void*>(m.second));
    return headers;
}

void SpyWindow::Clear() {
    std::lock_guard lock(FLock);
    FReceived.clear();
}
