#pragma once
// The real-time wave mixer: sessions, channels, play requests and loaded waves.
//
// A session sums up to eight channels of queued waves into 8-bit PCM output blocks that it keeps
// feeding to the waveform output device. Every call runs on the thread that created the session
// and whose message loop runs; none may be called from another thread. Every failure raises
// EWaveMixError with a fixed English text; no call reports failure through its result.
#include <wavemix/platform/base/Exception.h>
#include <wavemix/platform/base/Types.h>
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
inline constexpr LONG POSITION_NEVER = 2147483647;
// Loops value of a request that repeats until its channel is flushed.
inline constexpr WORD LOOPS_FOREVER = 65535;

// Play flags of MixPlayParams.Flags.
inline constexpr DWORD PLAY_REPLACEQUEUE = 1;     // drop the channel's queue, play this alone
inline constexpr DWORD PLAY_LEASTUSEDCHANNEL = 2; // the mixer picks the channel, writes it back
inline constexpr DWORD PLAY_ATONCE = 4;           // start now rather than after the mixed output
inline constexpr DWORD PLAY_HOLD = 8;             // wait until the next request without this flag

// Modes of WaveMixOpenChannel.
inline constexpr LONG CHANNELS_ONE = 0;   // the channel whose number is given
inline constexpr LONG CHANNELS_EVERY = 1; // all eight; the number is not used
inline constexpr LONG CHANNELS_FIRST = 2; // the number is a count 1..8: channels 0 to count - 1

// Flags of WaveMixFlushChannel and WaveMixCloseChannel.
inline constexpr LONG FLUSH_ALL_CHANNELS = 1; // all eight; the number is not used
inline constexpr LONG FLUSH_KEEP_MIXED = 2;   // leave blocks already written as they are

// Source kinds of WaveMixOpenWave. RESOURCE is tested first, then MEMORY; otherwise a file.
inline constexpr DWORD OPENWAVE_FILE = 1;     // source: a zero-terminated file name
inline constexpr DWORD OPENWAVE_RESOURCE = 2; // source: a resource name, or a number below 65536
inline constexpr DWORD OPENWAVE_MEMORY = 4;   // source: an MMIOINFO describing a RIFF image

// Flags of MixConfig.Flags.
inline constexpr DWORD MIXCONFIG_USE_CHANNELS = 1; // OutputChannels is given
inline constexpr DWORD MIXCONFIG_USE_RATE = 2;     // RateCode is given

struct MixSession;
struct MixWave;

// The handle of a session: the address of its record, held by callers as an opaque value.
using hMixSession = MixSession*;

// Records passed across the interface are laid out without gaps; their sizes are part of the
// contract (MixConfig.Size must be 10).
#pragma pack(push, 1)

// A play request. The mixer copies it, so the caller may reuse it as soon as WaveMixPlay returns.
struct MixPlayParams {
    WORD Size;           // size of the record; not examined
    hMixSession Session; // the session to play in
    LONG Channel;        // 0..7; overwritten with the chosen one under PLAY_LEASTUSEDCHANNEL
    MixWave* Wave;       // the wave to play
    HWND NotifyWindow;   // gets MM_WOM_DONE (channel, wave) when the play has ended; nil: none
    DWORD Flags;         // PLAY_... flags; 0 appends the wave to the channel's queue
    WORD Loops;          // extra repetitions; LOOPS_FOREVER repeats until flushed
};

// Optional settings of a new session; ignored as a whole unless Size is 10.
struct MixConfig {
    WORD Size;           // must be sizeof(MixConfig), 10
    DWORD Flags;         // MIXCONFIG_USE_CHANNELS, MIXCONFIG_USE_RATE; low 8 bits examined
    WORD OutputChannels; // above 1 asks for stereo output
    WORD RateCode;       // 11, 22 or 44: 11025, 22050 or 44100 samples per second
};

#pragma pack(pop)

static_assert(sizeof(MixConfig) == 10);
// Two 16-bit, two 32-bit fields and three pointers: 24 bytes where pointers have 32 bits.
static_assert(sizeof(MixPlayParams) == 2 + 4 + 4 + 2 + 3 * sizeof(void*));

// A loaded wave, already converted to its session's output format. Made by WaveMixOpenWave,
// released by WaveMixFreeWave while that session is still open.
struct MixWave {
    PCMWAVEFORMAT Format; // the source's format as stored in its "fmt " chunk
    WAVEHDR Header;       // lpData: the converted samples; dwBufferLength: their byte count
    char Name[16];        // short name of the source, zero-terminated
};

// Every failure of the mixer. It carries only its message, a byte string (code page 1252).
class EWaveMixError : public Exception {
public:
    explicit EWaveMixError(std::string message) : Exception(std::move(message)) {}
};

// Creates the session from the defaults and "WAVEMIX.INI" only. Never returns nil.
hMixSession WaveMixInit();
// Creates the session; config may be nil. At most one session exists at a time.
hMixSession WaveMixConfigInit(const MixConfig* config);
// activate exactly 1 claims the output device for the session; any other value releases it.
void WaveMixActivate(hMixSession handle, BYTE activate);
// mode: CHANNELS_ONE, CHANNELS_EVERY or CHANNELS_FIRST.
void WaveMixOpenChannel(hMixSession handle, LONG channel, LONG mode);
// Drops every play queued on the channel (or all with FLUSH_ALL_CHANNELS), without notice.
void WaveMixFlushChannel(hMixSession handle, LONG channel, LONG flags);
// Flushes without remix, then closes the channel (or all with FLUSH_ALL_CHANNELS).
void WaveMixCloseChannel(hMixSession handle, LONG channel, LONG flags);
// Queues a play as the request says; the request is copied.
void WaveMixPlay(MixPlayParams* params);
// Releases the device, closes every channel and ends the session; its waves must be freed first.
void WaveMixCloseSession(hMixSession handle);
// Loads a RIFF WAVE sound of 8- or 16-bit PCM and converts it to the session's output format.
// source and instance as the OPENWAVE_... flag says; instance nil is the program itself.
MixWave* WaveMixOpenWave(hMixSession handle, const char* source, HINSTANCE instance, DWORD flags);
// Drops every play and held request of the wave, without notice, and releases it.
void WaveMixFreeWave(hMixSession handle, MixWave* wave);
