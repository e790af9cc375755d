#pragma once
// Windows the window system destroys under the program (a window manager that crashed, a
// session being ended, `xdotool windowclose`): their form is told, from the event loop, as
// TForm::WindowLost, and the errors X reports afterwards for requests on such a window, which
// the toolkit still sends, are dropped rather than written to standard error. Private to
// platform/forms.

// Once, after the toolkit has started.
void WatchWindowLoss();
