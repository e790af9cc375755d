#pragma once
// What the queues and the beep have seen, for this build's own programs and tests; not part of
// the library's interface.
namespace wavemix {

// Messages queued for the calling thread and not yet taken.
int PendingMessageCount();
// How often MessageBeep has been called in the process.
unsigned BeepCount();

} // namespace wavemix
