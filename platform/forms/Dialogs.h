#pragma once
// Modal boxes with one OK button. While a box is up, the event loop keeps running (windows
// repaint, posted messages are dispatched) but the program's windows take no input.
#include <functional>
#include <string>

enum class TMessageBoxKind {
    Message,      // a plain message
    Error,        // the standard error box: an exception escaped an event handler
    StartupError, // an exception escaped the program start
};

// Texts are code page 932; a single CR separates lines.
struct TMessageBoxRequest {
    TMessageBoxKind kind;
    std::string caption;
    std::string text;
};

// Shows `text` with the application title as caption; returns when dismissed.
void ShowMessage(const std::string& text);
// Shows a box of `kind` with `caption`; the error kinds carry an error icon.
void ShowMessageBox(TMessageBoxKind kind, const std::string& caption, const std::string& text);

// How many boxes are up right now (nested boxes count each).
int OpenMessageBoxes();

// Replaces every box with a call of `hook`, which receives what the box would show and stands
// for the person who dismisses it; the box then returns as if OK had been pressed. An empty
// hook brings the real boxes back. For tests and unattended runs.
using TMessageBoxHook = std::function<void(const TMessageBoxRequest& request)>;
void SetMessageBoxHook(TMessageBoxHook hook);
