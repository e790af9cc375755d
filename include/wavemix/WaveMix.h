#pragma once
// The real-time wave mixer: sessions, channels, play requests and loaded waves.
//
// A session sums up to eight channels of queued waves into 8-bit PCM output blocks that it keeps
// feeding to the waveform output device. (For C, see <wavemix/wavemix.h>.)
//
// Threads. The session belongs to the thread that created it. Every call is made there; from
// another thread each call raises "The session belongs to another thread" and changes nothing.
// That thread runs the message loop of <wavemix/platform/messages/Messages.h> while sound plays:
// the device reports each played block by a message to the session's hidden window, and the
// mixer refills the device from there.
//
// The finish notice. A play request with a NotifyWindow has that window get MM_WOM_DONE
// (wParam: the channel, lParam: the MixWave*) once the play's last byte has been played. It is
// posted from within the loop and handled on the window's thread; inside it every call of this
// header may be made (a new play, a flush, WaveMixFreeWave of the wave that ended). A play
// dropped by a flush, a replace, WaveMixFreeWave or the session's close is never told.
//
// Failures. Every failure raises EWaveMixError with a fixed English text (wavemix(3) lists
// them all); no call reports failure through its result. Every call taking a session raises
// "Invalid Session handle" for a nil or closed one, and the thread's message above. The loop
// itself raises "Failed to write block to device" when the device refuses a block.
#include <wavemix/platform/base/Exception.h>
#include <wavemix/platform/base/Types.h>
#include <wavemix/platform/mmio/MmioInfo.h>
#include <wavemix/platform/waveout/WaveOut.h>

#include <string>
#include <utility>

// Channels per session, numbered 0 to MIX_CHANNELS - 1.
inline constexpr int MIX_CHANNELS = 8;
// Play-queue nodes shared by all channels of the session: at most this many plays queued or held.
inline constexpr int NODE_POOL_SIZE = 100;
// Output blocks allocated while a session holds the device; only BlockCount (2 to 6) are used.
inline constexpr int MAX_OUTPUT_BLOCKS = 6;
// Bytes in the data area of each output block; a block length never exceeds it.
inline constexpr int BLOCK_DATA_SIZE = 4096;
// End position of a play that never ends, and start of a play queued behind one.
inline constexpr wavemix::LONG POSITION_NEVER = 2147483647;
// Loops value of a request that repeats until its channel is flushed.
inline constexpr wavemix::WORD LOOPS_FOREVER = 65535;

// Play flags of MixPlayParams.Flags.
// PLAY_REPLACEQUEUE: drop the channel's queue, play this alone. PLAY_LEASTUSEDCHANNEL: the mixer
// picks the channel, writes it back. PLAY_ATONCE: start now rather than after the mixed output.
// PLAY_HOLD: wait until the next request without this flag.
inline constexpr wavemix::DWORD PLAY_REPLACEQUEUE = 1;
inline constexpr wavemix::DWORD PLAY_LEASTUSEDCHANNEL = 2;
inline constexpr wavemix::DWORD PLAY_ATONCE = 4;
inline constexpr wavemix::DWORD PLAY_HOLD = 8;

// Modes of WaveMixOpenChannel.
inline constexpr wavemix::LONG CHANNELS_ONE = 0;   // the channel whose number is given
inline constexpr wavemix::LONG CHANNELS_EVERY = 1; // all eight; the number is not used
// The number is a count 1..8: channels 0 to count - 1.
inline constexpr wavemix::LONG CHANNELS_FIRST = 2;

// Flags of WaveMixFlushChannel and WaveMixCloseChannel.
inline constexpr wavemix::LONG FLUSH_ALL_CHANNELS = 1; // all eight; the number is not used
inline constexpr wavemix::LONG FLUSH_KEEP_MIXED = 2;   // leave blocks already written as they are

// Source kinds of WaveMixOpenWave. RESOURCE is tested first, then MEMORY; otherwise a file.
inline constexpr wavemix::DWORD OPENWAVE_FILE = 1; // source: a zero-terminated file name
// Source: a resource name, or a number below 65536.
inline constexpr wavemix::DWORD OPENWAVE_RESOURCE = 2;
inline constexpr wavemix::DWORD OPENWAVE_MEMORY = 4; // source: an MMIOINFO describing a RIFF image

// Flags of MixConfig.Flags.
inline constexpr wavemix::DWORD MIXCONFIG_USE_CHANNELS = 1; // OutputChannels is given
inline constexpr wavemix::DWORD MIXCONFIG_USE_RATE = 2;     // RateCode is given

struct MixSession;
struct MixWave;

// The handle of a session: the address of its record, held by callers as an opaque value.
using hMixSession = MixSession*;

// Records passed across the interface are laid out without gaps; their sizes are part of the
// contract (MixConfig.Size must be 10).
#pragma pack(push, 1)

// A play request. The mixer copies it, so the caller may reuse it as soon as WaveMixPlay returns.
struct MixPlayParams {
    wavemix::WORD Size;    // size of the record; not examined
    hMixSession Session;   // the session to play in
    wavemix::LONG Channel; // 0..7; overwritten with the chosen one under PLAY_LEASTUSEDCHANNEL
    MixWave* Wave;         // the wave to play
    // Gets MM_WOM_DONE (channel, wave) when the play has ended; nil: none.
    wavemix::HWND NotifyWindow;
    wavemix::DWORD Flags; // PLAY_... flags; 0 appends the wave to the channel's queue
    wavemix::WORD Loops;  // extra repetitions; LOOPS_FOREVER repeats until flushed
};

// Optional settings of a new session; ignored as a whole unless Size is 10.
struct MixConfig {
    wavemix::WORD Size;           // must be sizeof(MixConfig), 10
    wavemix::DWORD Flags;         // MIXCONFIG_USE_CHANNELS, MIXCONFIG_USE_RATE; low 8 bits examined
    wavemix::WORD OutputChannels; // above 1 asks for stereo output
    wavemix::WORD RateCode;       // 11, 22 or 44: 11025, 22050 or 44100 samples per second
};

#pragma pack(pop)

static_assert(sizeof(MixConfig) == 10);
// Two 16-bit, two 32-bit fields and three pointers: 24 bytes where pointers have 32 bits.
static_assert(sizeof(MixPlayParams) == 2 + 4 + 4 + 2 + 3 * sizeof(void*));

// A loaded wave, already converted to its session's output format. Made by WaveMixOpenWave,
// released by WaveMixFreeWave while that session is still open (or by its close). Read only.
struct MixWave {
    wavemix::PCMWAVEFORMAT Format; // the source's format as stored in its "fmt " chunk
    wavemix::WAVEHDR Header; // lpData: the converted samples; dwBufferLength: their byte count
    char Name[16];           // short name of the source, zero-terminated
};

// Every failure of the mixer. It carries only its message, a byte string (code page 1252).
class WAVEMIX_API EWaveMixError : public wavemix::Exception {
public:
    explicit EWaveMixError(std::string message) : wavemix::Exception(std::move(message)) {}
};

// Creates the session from the defaults and "WAVEMIX.INI" only (the device is chosen then: see
// WaveOut.h and the README). Never returns nil. Raises "Session already initialized", "No wave
// output devices available", "Error registering class #<code>", the memory message, and, for a
// device "WAVEMIX.INI" or its capabilities refuse, "<device> is not compatible with the
// realtime wavemixer" or "<device> is a syncronous (blocking) wave output device. ...".
WAVEMIX_API hMixSession WaveMixInit();
// Creates the session; config may be nil. At most one session exists at a time; it belongs to
// the calling thread. Raises as WaveMixInit.
WAVEMIX_API hMixSession WaveMixConfigInit(const MixConfig* config);
// activate exactly 1 claims the output device for the session; any other value releases it.
// Raises "Resource is already allocated to a process", "Failed to create callback window",
// "Failed to open waveform output device #<code>", "Unable to prepare wave header #<code>",
// the memory message, "Failed to write block to device".
WAVEMIX_API void WaveMixActivate(hMixSession handle, wavemix::BYTE activate);
// mode: CHANNELS_ONE, CHANNELS_EVERY or CHANNELS_FIRST. Raises "Invalid Flags", "Invalid
// flag", "Invalid channel number", "Invalid number of channels", "The channel has already been
// opened".
WAVEMIX_API void WaveMixOpenChannel(hMixSession handle, wavemix::LONG channel, wavemix::LONG mode);
// Drops every play queued on the channel (or all with FLUSH_ALL_CHANNELS), without notice.
// Raises "Invalid channel number", "The specified channel was not open", "Failed to write
// block to device".
WAVEMIX_API void WaveMixFlushChannel(hMixSession handle, wavemix::LONG channel,
                                     wavemix::LONG flags);
// Flushes without remix, then closes the channel (or all with FLUSH_ALL_CHANNELS). Raises as
// WaveMixFlushChannel.
WAVEMIX_API void WaveMixCloseChannel(hMixSession handle, wavemix::LONG channel,
                                     wavemix::LONG flags);
// Queues a play as the request says; the request is copied. Raises "nil parameters pointer
// passed to WaveMixPlay", "nil wave pointer passed to WaveMixPlay!", "The wave is not loaded in
// this session", "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)", "You
// must open a channel before you can play a wave", "Invalid channel number", "The specified
// channel was not open", "Not enough memory" (all NODE_POOL_SIZE nodes taken), "Failed to
// write block to device".
WAVEMIX_API void WaveMixPlay(MixPlayParams* params);
// Releases the device, closes every channel and ends the session; waves still loaded are freed
// with it. The handle is invalid afterwards.
WAVEMIX_API void WaveMixCloseSession(hMixSession handle);
// Loads a RIFF WAVE sound of 8- or 16-bit PCM and converts it to the session's output format.
// source and instance as the OPENWAVE_... flag says: a file name; a resource name or number
// (instance nil: the program's own resources; a value that is no module finds nothing); for
// OPENWAVE_MEMORY the address of a wavemix::MMIOINFO (<wavemix/platform/mmio/MmioInfo.h>).
// Raises "The waveform device can\xB4t play this format", "Failed to open wave file <name>",
// "Failed to open \"WAVE\" resource <name>", "Failed to lock \"WAVE\" resource", "Failed to
// open resource, mmioOpen error= ...", "Failed to open memory file, mmioOpen error=...",
// "The given pointer was not valid" (no memory image), "This is not a WAVE file", "WAVE file
// is corrupted", "Failed to read format chunk", "The file is not a PCM file", "WAVE file has
// no data chunk", "The data chunk has no data", "Failed to read data chunk", "File format not
// supported", "Failed to convert wave format", the memory message.
WAVEMIX_API MixWave* WaveMixOpenWave(hMixSession handle, const char* source,
                                     wavemix::HINSTANCE instance, wavemix::DWORD flags);
// Drops every play and held request of the wave, without notice, and releases it. Raises "The
// given pointer was not valid" for nil and "The wave is not loaded in this session" for a wave
// the session does not hold (freed already, or never its own).
WAVEMIX_API void WaveMixFreeWave(hMixSession handle, MixWave* wave);
