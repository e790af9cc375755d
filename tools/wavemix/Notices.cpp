/*
 * Receives MM_WOM_DONE messages in a window of its own and queues them until Take fetches them.
 * The window procedure is a static callback without an object, so it finds its NoticeWindow by
 * handle in the list that the constructor and destructor maintain.
 */
#include "tools/wavemix/Notices.h"

#include "tools/wavemix/Cli.h"

#include <utility>

namespace {

const char* const CLASS_NAME = "WavemixToolNotices";

// The windows of this kind that exist now; the tool makes one at a time.
std::vector<std::pair<HWND, NoticeWindow*>>& Windows() {
    static std::vector<std::pair<HWND, NoticeWindow*>> windows;
    return windows;
}

} // namespace

NoticeWindow::NoticeWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &NoticeWindow::Procedure;
    windowClass.lpszClassName = CLASS_NAME;
    // The destructor leaves the class registered, so a later NoticeWindow finds it existing, which
    // is no failure.
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw ToolError("cannot register the notice window class");
    FWindow = CreateWindowExA(0, CLASS_NAME, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!FWindow)
        throw ToolError("cannot create the notice window");
    Windows().emplace_back(FWindow, this);
}

NoticeWindow::~NoticeWindow() {
    // The entry goes before the window does, so messages sent during DestroyWindow cannot reach
    // this object.
    auto& windows = Windows();
    for (auto it = windows.begin(); it != windows.end(); ++it)
        if (it->first == FWindow) {
            windows.erase(it);
            break;
        }
    DestroyWindow(FWindow);
}

std::vector<NoticeWindow::Notice> NoticeWindow::Take() {
    // Hands over the queue and leaves an empty one; FCount is not reset.
    return std::exchange(FPending, {});
}

LRESULT NoticeWindow::Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message != MM_WOM_DONE)
        return DefWindowProcA(window, message, first, second);
    for (auto& [handle, owner] : Windows())
        if (handle == window) {
            // The wave pointer is only stored, not followed.
            owner->FPending.push_back(
                {static_cast<LONG>(first), reinterpret_cast<const MixWave*>(second)});
            ++owner->FCount;
        }
    return 0;
}
