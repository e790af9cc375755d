#pragma once
// The manually clocked output device: a loopback for tests and for offline rendering. It has no
// thread and no clock of its own. Nothing plays until Play(n) is called; then the next n queued
// bytes count as played, in order and without gaps across blocks, every block whose last byte
// has gone is marked done and its MM_WOM_DONE posted, and the test clock moves on by the time
// those bytes take at the device's byte rate. So the device's byte position and the millisecond
// clock always tell the same story, and every run is exact and repeatable.
//
// Install() selects it for the whole process (instead of WAVEOUT_DRIVER) and switches the
// millisecond clock to the test clock; Uninstall() undoes both. All functions are safe from any
// thread; the messages are dispatched on the thread that owns the callback window, as ever.
#include <wavemix/platform/waveout/WaveOut.h>

#include <string>
#include <vector>

namespace wavemix::ManualDevice {

struct Options {
    UINT deviceCount = 1; // what waveOutGetNumDevs answers (0: no device at all)
    std::string productName = "Manual Output"; // reported by waveOutGetDevCapsA (31 chars kept)
    WORD channels = 2;                         // the capabilities' channel count
    DWORD support = 0;                         // the capabilities' support flags (WAVECAPS_*)
    DWORD clockStart = 0;                      // the test clock's reading at Install()
};

// Selects the manual device for the process and forgets everything it had recorded, refusals
// included. Call it while no device is open.
void Install(const Options& options = {});
// Back to the backend WAVEOUT_DRIVER names, and to the system clock.
void Uninstall();
bool IsInstalled();

// Plays up to `bytes` queued bytes and answers how many it played: fewer when the queue runs
// dry, none while paused or closed. The test clock moves on by the time of the bytes played
// (whole milliseconds, the fractions carried over to the next call).
DWORD Play(DWORD bytes);
// Plays everything queued (nothing while paused) and answers how many bytes that was.
DWORD PlayAll();

// Every byte played since Install() or ClearPlayed(), in the order played, across opens.
std::vector<BYTE> Played();
void ClearPlayed();

// The next open / prepare / write / format query / capability query answers `code` instead of
// doing its work. `after` calls succeed first (so after = 3 refuses the fourth); `times` calls
// in a row are refused (0: every call from then on). A refused call changes nothing.
enum class Call { Open, Prepare, Write, Query, Caps };
void Refuse(Call call, MMRESULT code, unsigned after = 0, unsigned times = 1);
void StopRefusing(); // forgets every pending refusal

// What the device looks like now.
bool IsOpen();
bool IsPaused();
HWND CallbackWindow();         // the window given to waveOutOpen (nil when closed or none)
PCMWAVEFORMAT Format();        // the format it was opened with
std::vector<WAVEHDR*> Queue(); // the written blocks not yet done, oldest first
DWORD QueuedBytes();           // bytes still to play in them
DWORD Position();              // bytes played since open or the last reset

// How often each call reached the device (refused calls included).
struct Counts {
    unsigned opens = 0, queries = 0, closes = 0, prepares = 0, unprepares = 0, writes = 0;
    unsigned pauses = 0, restarts = 0, resets = 0, messages = 0;
};
Counts CallCounts();

} // namespace wavemix::ManualDevice
