#pragma once
// What the play flow needs of a window: named pictures it can copy and scale into one another,
// a way to put the shown picture on the screen at once, a blocking pause and a modal message
// box. The window implements it on its image controls; tests implement it by recording.
#include <string>

// The window's nine pictures, all the same size (150 x 150). `cg` is the only one the user
// sees; `main_cg` is the rest picture the shown one returns to after a flash.
enum class Picture { cg, main_cg, heart1, heart2, heart3, naku1, naku2, naku3, endcg };

// A rectangle in picture pixels; Right and Bottom are exclusive.
struct PictureRect {
    int Left;
    int Top;
    int Right;
    int Bottom;
    bool operator==(const PictureRect&) const = default;
};

class PlayView {
public:
    virtual ~PlayView() = default;

    // Copies the whole of `source` over the whole of `target`, opaque, at the same size.
    virtual void Draw(Picture source, Picture target) = 0;
    // Scales the whole of `source` to fill `square` of `target`; the rest of `target` stays.
    // An empty square changes nothing.
    virtual void Zoom(Picture source, Picture target, const PictureRect& square) = 0;
    // Redraws the window now, so the screen shows the current `cg` before the flow goes on.
    virtual void Present() = 0;
    // Blocks the thread for 200 ms; nothing else runs meanwhile, input waits until after.
    virtual void Pause() = 0;
    // Modal box with the application title as caption and one OK button; returns when
    // dismissed. `text` is Shift-JIS (code page 932); its lines are separated by a single CR.
    virtual void Message(const std::string& text) = 0;
    // The form library's error box for `text` (the application title as caption, an error
    // icon), modal as a message box is; for errors that do not stop the handler.
    virtual void Error(const std::string& text) = 0;
};
