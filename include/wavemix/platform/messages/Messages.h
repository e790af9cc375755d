#pragma once
// Windows and posted messages.
//
// A window is a handle with a window procedure, owned by the thread that created it. Every
// thread that owns windows has one queue. PostMessageA may be called from any thread; the
// message waits in the owner thread's queue until that thread's loop dispatches it, between
// other work and never inside a window procedure that is running. Destroying a window drops
// the messages still queued for it.
//
// Programs without an event loop of their own run the loop here: GetMessageA /
// DispatchMessageA, or DispatchPendingMessages and PumpMessagesUntil. A program with a loop of
// its own (GLib, SDL, Qt) installs a wake hook and calls DispatchPendingMessages on the owner
// thread whenever the hook tells it that something was queued.
//
// Exceptions. A window procedure may throw; the exception leaves DispatchMessageA,
// DispatchPendingMessages and PumpMessagesUntil as it is, and the messages not yet dispatched
// stay queued for the next call. The mixer's hidden window throws EWaveMixError "Failed to
// write block to device" when the device refuses a block while the mixer refills it (the sound
// server went away), so every loop that dispatches while sound plays catches EWaveMixError
// around these calls. (The C interface's wavemix_dispatch answers it as a status.)
#include <functional>
#include <thread>

#include <wavemix/platform/base/IntResource.h>
#include <wavemix/platform/base/Types.h>

namespace wavemix {

// Opaque handles: icons, cursors, brushes, menus.
struct IconObject;
struct CursorObject;
struct BrushObject;
struct MenuObject;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM first, LPARAM second);
using ATOM = WORD;
using HGDIOBJ = void*;
using HICON = IconObject*;
using HCURSOR = CursorObject*;
using HBRUSH = BrushObject*;
using HMENU = MenuObject*;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr DWORD WS_DISABLED = 0x08000000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;

inline constexpr int LTGRAY_BRUSH = 1;
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);

// Last-error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;

// The calling thread's last error, set by the calls below when they fail.
WAVEMIX_API DWORD GetLastError();
WAVEMIX_API void SetLastError(DWORD code);

// Registers a class for the whole process, names compared without regard to case. Answers a
// non-zero atom, or 0 with the last error set: ERROR_CLASS_ALREADY_EXISTS when the name is
// taken, ERROR_INVALID_PARAMETER without a name or a window procedure. Classes are never
// unregistered.
WAVEMIX_API ATOM RegisterClassA(const WNDCLASSA* windowClass);

// Creates a window of a registered class, owned by the calling thread. It is never shown; the
// style, position, size, parent, menu, instance and creation data are kept for nobody. No
// message is sent during creation. Answers nil with ERROR_CANNOT_FIND_WND_CLASS for an unknown
// class. Handles are never reused, so a stale handle is simply not a window.
WAVEMIX_API HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName,
                                 DWORD style, int x, int y, int width, int height, HWND parent,
                                 HMENU menu, HINSTANCE instance, void* creationData);
// Destroys the window and drops every message still queued for it; any thread may call it.
// FALSE with ERROR_INVALID_WINDOW_HANDLE when it is not a window.
WAVEMIX_API BOOL DestroyWindow(HWND window);
WAVEMIX_API BOOL IsWindow(HWND window);
// Default handling: nothing is done and 0 is answered for every message.
WAVEMIX_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM first, LPARAM second);

// Queues the message for the window's owner thread and wakes that thread. Safe from any thread.
// FALSE with ERROR_INVALID_WINDOW_HANDLE when the window does not exist (or no longer does).
WAVEMIX_API BOOL PostMessageA(HWND window, UINT message, WPARAM first, LPARAM second);
// Asks the calling thread's loop to end: GetMessageA answers 0 (WM_QUIT with exitCode as
// wParam) once the messages queued before it have been taken.
WAVEMIX_API void PostQuitMessage(int exitCode);

// Takes the calling thread's next message, blocking (asleep) until there is one. Only messages
// for window (any of this thread's when nil) with a number from first to last (all when both
// are 0) are taken. Answers 0 for WM_QUIT, otherwise non-zero.
WAVEMIX_API BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last);
// Like GetMessageA but never blocks: FALSE when nothing matches. PM_REMOVE takes the message.
WAVEMIX_API BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Calls the procedure of the message's window and answers its result; 0 when the window is gone.
WAVEMIX_API LRESULT DispatchMessageA(const MSG* message);
// Nothing to translate here; answers FALSE.
WAVEMIX_API BOOL TranslateMessage(const MSG* message);

// Dispatches every message that was queued for the calling thread when the call began and
// answers how many it dispatched. Messages posted meanwhile (by the procedures it calls or by
// other threads) wait for the next call, so a procedure that posts to itself cannot keep it
// going for ever. Called while one of this thread's window procedures runs, it dispatches
// nothing and answers 0: a procedure is never entered again before it has returned. A pending
// WM_QUIT is left for GetMessageA.
WAVEMIX_API int DispatchPendingMessages();
// Dispatches the calling thread's messages until done() answers true or timeoutMs have passed
// (real time), sleeping while nothing is queued. done() is asked before the first wait and
// after each batch of messages, so it must depend on what the messages do; it is not polled.
// Answers done()'s last answer. Called while a window procedure of this thread runs, it
// dispatches nothing and answers done() at once.
WAVEMIX_API bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Called, on the posting thread and with no lock of ours held, each time a message has been
// queued for the thread owner; the hook is expected to make that thread call
// DispatchPendingMessages soon. An empty function removes the hook. The hook must not block.
using MessageWakeHook = std::function<void(std::thread::id owner)>;
WAVEMIX_API void SetMessageWakeHook(MessageWakeHook hook);

// The system's default beep: the terminal bell when standard error is a terminal.
WAVEMIX_API BOOL MessageBeep(UINT type);

// Stock objects: opaque non-nil values that are only stored, never drawn with.
WAVEMIX_API HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName);
WAVEMIX_API HGDIOBJ GetStockObject(int object);

} // namespace wavemix
