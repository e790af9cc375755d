#pragma once
// Event handler types. A handler that raises lets its exception go to the form library, which
// shows it in the standard error box and carries on.
#include <functional>

class TComponent;

using TNotifyEvent = std::function<void(TComponent* sender)>;

// What a close request does once the close handler has run.
enum class TCloseAction {
    caNone, // the window stays
    caHide, // the window hides (for the main window: the program's event loop ends)
};

using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;
