#pragma once
// Waiting until the display server has taken a window's last frame for the screen. Private to
// platform/forms.
#include <chrono>

class QWindow;

// True where the display server paces a window's frames and tells when it may draw the next
// (Wayland's frame callbacks): a frame committed before then may never reach the screen.
bool DisplayPacesFrames();

// Returns once the display server is ready for the next frame of `window` (its last one has
// reached the screen), or at `deadline`, whichever comes first; where the display does not
// pace frames, once a refresh of the window's screen has shown the last one; at once where the
// window is not shown. Meanwhile the event loop dispatches what is not
// input (user input waits until after), and a close request for any window is refused.
void WaitForFrameShown(QWindow* window, std::chrono::steady_clock::time_point deadline);
