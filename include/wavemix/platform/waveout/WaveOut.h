#pragma once
// The waveform output device: blocks of PCM bytes written in order, played without gaps, each
// finished block reported to a window by a posted message. One interface over several backends
// (PipeWire, ALSA, null, WAV recorder, none), chosen by the WAVEOUT_DRIVER environment
// variable as it is at each call: "pipewire" (PipeWire natively), "alsa", "null" (plays silently
// in real time), "wav:PATH" (records what would play into a WAV file), "none" (no device at
// all). Unset or empty: "pipewire" where a PipeWire server with a sink for sound answers (asked
// once), else "alsa". A session keeps the device it opened, so set it before WaveMixInit.
//
// Errors are results, never exceptions: 0 (MMSYSERR_NOERROR) on success, a small non-zero code
// otherwise. Every function may be called from any thread; a device reports only by posting.
#include <wavemix/platform/base/Types.h>

#include <cstdint>

namespace wavemix {

struct WaveOutObject;
using DWORD_PTR = std::uintptr_t;
using HWAVEOUT = WaveOutObject*;
using LPHWAVEOUT = HWAVEOUT*;

// Result codes.
inline constexpr MMRESULT MMSYSERR_ERROR = 1;       // unspecified failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2; // no device with that number
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;  // the device went away (server died, card gone)
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;   // the device is already open
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5; // not an open device
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;    // no backend behind the device
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11; // null pointer or wrong record size
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;    // the device cannot play that format
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33; // the header (or a header) is still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;   // written without being prepared

// waveOutOpen flags. The callback kind sits in the high word, options in the low word.
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000; // dwCallback is an HWND
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD WAVE_FORMAT_QUERY =
    0x00000001; // answer whether the format plays; open nothing

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu; // device number -1: the default device

// Posted to the callback window once for every block the device has finished or handed back:
// wParam is the device handle, lParam the block's WAVEHDR address.
inline constexpr UINT MM_WOM_DONE = 0x3BD;

inline constexpr WORD WAVE_FORMAT_PCM = 1;
#pragma pack(push, 1)
// Formats are laid out without gaps: they are read straight from RIFF "fmt " chunks.
struct WAVEFORMAT {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14);
static_assert(sizeof(PCMWAVEFORMAT) == 16);

// One block of output. The caller owns the header and its data; between waveOutWrite and the
// moment WHDR_DONE is set the device owns both and the caller must not touch them (except to
// read dwFlags through WaveHeaderDone). The device links queued headers through lpNext, so
// writing a block never allocates. The record is 32 bytes where pointers are 4 bytes; on 64-bit
// builds it is sizeof(WAVEHDR), and that is the size the functions take.
struct WAVEHDR {
    char* lpData;          // the bytes to play
    DWORD dwBufferLength;  // how many
    DWORD dwBytesRecorded; // unused by output
    DWORD_PTR dwUser;      // the caller's own
    DWORD dwFlags;         // WHDR_*; the device sets WHDR_DONE from its own thread
    DWORD dwLoops;         // unused: blocks play once
    WAVEHDR* lpNext;       // the device's queue link
    DWORD_PTR reserved;    // the device's own
};

using LPWAVEHDR = WAVEHDR*;
inline constexpr UINT WAVEHDR_SIZE = sizeof(WAVEHDR);

inline constexpr DWORD WHDR_DONE = 0x01;     // played, or handed back by a reset
inline constexpr DWORD WHDR_PREPARED = 0x02; // waveOutPrepareHeader has been called
inline constexpr DWORD WHDR_INQUEUE = 0x10;  // written and not yet done

// Reads the done flag with the ordering the device's thread sets it with: once it answers true
// the device has finished with the block's bytes. Use it wherever a block may still be queued.
WAVEMIX_API bool WaveHeaderDone(const WAVEHDR* header);

struct WAVEOUTCAPS {
    char szPname[32]; // product name, at most 31 characters and a NUL
    WORD wChannels;   // 1 mono, 2 stereo
    WORD wReserved;
    DWORD dwFormats; // unused: any PCM format the open accepts
    DWORD dwSupport; // WAVECAPS_*
};

inline constexpr DWORD WAVECAPS_SYNC = 0x10; // writes block until played (none of ours does)
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x20; // the byte position is exact

#pragma pack(push, 1)
// A position. Only TIME_BYTES is kept; any other asked-for type is answered as TIME_BYTES
// (wType is rewritten), as a caller must expect.
struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb; // TIME_BYTES: bytes played since open or the last reset
        DWORD ticks;
        BYTE pad[8];
    } u;
};
#pragma pack(pop)
static_assert(sizeof(MMTIME) == 12);

using LPMMTIME = MMTIME*;
inline constexpr UINT TIME_MS = 1;
inline constexpr UINT TIME_SAMPLES = 2;
inline constexpr UINT TIME_BYTES = 4;

WAVEMIX_API UINT waveOutGetNumDevs();
WAVEMIX_API MMRESULT waveOutGetDevCapsA(UINT deviceId, WAVEOUTCAPS* caps, UINT capsSize);

// Opens the device (or, with WAVE_FORMAT_QUERY, answers whether it can play the format; then
// handle may be null and nothing is opened). The format is 8- or 16-bit PCM, 1 or 2 channels,
// with consistent block align and byte rate. With CALLBACK_WINDOW every finished block is
// reported to the window (dwCallback) by MM_WOM_DONE; the message is handled on the thread that
// owns the window.
WAVEMIX_API MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT deviceId, const WAVEFORMAT* format,
                                 DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD flags);
// WAVERR_STILLPLAYING while blocks are queued.
WAVEMIX_API MMRESULT waveOutClose(HWAVEOUT handle);

WAVEMIX_API MMRESULT waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize);
WAVEMIX_API MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize);

// Queues the block behind those written before; clears WHDR_DONE now and sets it (then posts
// MM_WOM_DONE) once the device has taken the block's last byte.
WAVEMIX_API MMRESULT waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT headerSize);

// Pause halts playing; blocks written while paused wait. Restart resumes. Neither loses a byte.
WAVEMIX_API MMRESULT waveOutPause(HWAVEOUT handle);
WAVEMIX_API MMRESULT waveOutRestart(HWAVEOUT handle);

// Stops at once and hands back every queued block marked done, one MM_WOM_DONE each, oldest
// first; the byte count starts again at 0. A pause stays in force.
WAVEMIX_API MMRESULT waveOutReset(HWAVEOUT handle);

WAVEMIX_API MMRESULT waveOutGetPosition(HWAVEOUT handle, LPMMTIME time, UINT timeSize);

// The simple sound player: it never plays anything here, so there is nothing to stop.
WAVEMIX_API BOOL sndPlaySoundA(const char* soundName, UINT flags);

} // namespace wavemix
