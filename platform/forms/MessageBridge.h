#pragma once
// Lets Qt's event loop (and every nested loop of a modal box) dispatch the messages posted to
// this thread's windows: a post from any thread schedules one dispatch on the Qt thread.
// Private to platform/forms.
void InstallMessageBridge();
