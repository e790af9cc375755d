#pragma once
// The mixer's own records and its process-wide state. Internal to the mixer: callers see only
// WaveMix.h. All of it is plain, unlocked data used on the session's thread alone.
#include <wavemix/WaveMix.h>

#include <string>
#include <thread>
#include <vector>

namespace wavemix {

// 16-bit mark at both ends of a live session record.
inline constexpr WORD SESSION_MAGIC = 21554; // 0x5432

// The text raised whenever an allocation of the mixer fails.
inline constexpr char MIX_MEMORY_MESSAGE[] =
    "Unable to allocate memory for waveform data.  Try making more memory available by closing "
    "other applications.";

struct PlayNode;

// Content of a closed channel slot: the pointer value with all bits set.
inline PlayNode* const CHANNEL_CLOSED = reinterpret_cast<PlayNode*>(~std::uintptr_t{0});

// One queued play of a wave on a channel. Nodes live only in NodePool and are in exactly one
// list at a time: the free list, one channel's queue, or the session's held list.
struct PlayNode {
    PlayNode* Next;        // next node of the list the node is in; nil at the end
    MixPlayParams Request; // the caller's request, Channel replaced by the channel used
    MixWave* Wave;         // the wave played; the finish notice carries it
    LONG Length;           // bytes of the wave's sample data
    LONG StartPosition;    // stream position of the wave's first byte
    LONG EndPosition;      // first position after the play; POSITION_NEVER if it never ends
    BYTE* Data;            // the wave's first sample byte
};

// The session's remix strategy: brings blocks already written in line with the queues.
using MixRemixProc = void (*)(LONG position, PlayNode* node);
// Turns the device's byte position and PositionOffset into the stream position.
using MixPositionAdjust = LONG (*)(LONG devicePosition, LONG offset);

} // namespace wavemix

// The record behind an hMixSession, from the local heap, zero-filled. Closing zero-fills it
// again before it is freed, so the marks of a stale record never read as live. Outside the
// namespace, as WaveMix.h declares it: callers hold its address as their handle.
struct MixSession {
    WORD HeadMagic;                       // SESSION_MAGIC while the session lives
    HWND CallbackWindow;                  // hidden window while the device is held, else nil
    HWAVEOUT WaveOut;                     // the open device while it is held, else nil
    BYTE DeviceAllocated;                 // 1 while the session holds the device
    LONG DeviceId;                        // device number; -1 is the wave mapper
    char DeviceName[32];                  // product name or "Unknown Device", zero-terminated
    PlayNode* ChannelQueue[MIX_CHANNELS]; // CHANNEL_CLOSED, nil (open, empty) or the first node
    LONG OpenChannelCount;                // slots that are not CHANNEL_CLOSED
    LONG ChannelLastUse[MIX_CHANNELS];    // PlayStamp of the channel's last request; 0: none
    LONG PlayStamp;                       // count of play requests
    PCMWAVEFORMAT OutputFormat;           // 8-bit PCM, 1 or 2 channels, 11025/22050/44100
    LONG BlockLength;                     // bytes per output block, 512..4096
    LONG BlockCount;                      // output blocks in use, 2..6
    LONG MixPosition;                     // stream position the next mixed block starts at
    DWORD TimeBase;                       // clock value at which the stream position was 0
    BYTE TrustDevicePosition;             // 1: play position from the device, else the clock
    LONG PositionOffset;                  // distance of the device position from the stream's
    MixRemixProc RemixProc;               // RemixBlocks or DelayNewPlay
    MixPositionAdjust PositionAdjust;     // sum or difference of its two arguments
    PlayNode* HeldRequests;               // last node of the circular held list; nil if none
    WORD TailMagic;                       // SESSION_MAGIC while the session lives
};

namespace wavemix {

// One block of mixed output: the record followed by its data area, one global-heap piece.
struct OutputBlock {
    WAVEHDR Header;             // prepared for the device; lpData is Data
    BYTE Free;                  // 1 while it may be mixed into
    LONG StartPosition;         // stream position of the block's first byte
    MixSession* Owner;          // DeviceOwner when the block was taken for mixing
    OutputBlock* Next;          // next block of the device queue; nil at the end
    LONG SkipAfter;             // stream bytes after it the device never got (refused writes)
    BYTE Data[BLOCK_DATA_SIZE]; // the samples
};

// The session the running operation works on. It is the live session from its creation to its
// close (nil when none lives): only creation and close may change it, since ValidateSession
// accepts no other handle.
extern MixSession* CurrentSession;
// The thread that made the live session (no thread while none lives): the only one whose
// calls the session takes.
extern std::thread::id SessionThread;
// The waves loaded into the live session and not yet freed. A wave pointer the session does
// not hold is refused before it is read.
extern std::vector<MixWave*> LoadedWaves;
// The session holding the output device; nil when the device is free.
extern MixSession* DeviceOwner;
// The output blocks; all nil while no session holds the device.
extern OutputBlock* OutputBlocks[MAX_OUTPUT_BLOCKS];
// Blocks written to the device and not yet taken back, oldest first, linked through Next.
extern OutputBlock* DeviceQueueHead;
extern OutputBlock* DeviceQueueTail;
// The fixed pool of play-queue nodes and its free list (nil when used up).
extern PlayNode NodePool[NODE_POOL_SIZE];
extern PlayNode* FreeNodes;

// Links every node of the pool into the free list, whatever the pool held before.
void InitNodePool();
// The first free node with its Next set to nil, or nil when none is free. Its other fields
// keep stale values: the caller fills what it uses.
PlayNode* TakeNode();
// Returns a node to the front of the free list (last in, first out); nil is ignored.
void GiveBackNode(PlayNode* node);

// The live session the handle designates; raises "Invalid Session handle" for nil, for the
// handle of a closed session (without reading its freed memory) and for a record whose marks
// are broken, and "The session belongs to another thread" on any thread but the session's.
// Does not change CurrentSession.
MixSession* ValidateSession(hMixSession handle);

// Whether the wave is one of the live session's; refuses any other with "The wave is not loaded
// in this session" (nil is the caller's own case).
void ValidateWave(const MixWave* wave);

// Gives back a wave's samples and record (the caller has dropped its plays).
void FreeWaveMemory(MixWave* wave);

// Packs four characters into a code, c0 in the lowest byte: the layout of a RIFF chunk id.
constexpr FOURCC MakeFourCC(BYTE c0, BYTE c1, BYTE c2, BYTE c3) {
    return static_cast<FOURCC>(c0) | (static_cast<FOURCC>(c1) << 8) |
           (static_cast<FOURCC>(c2) << 16) | (static_cast<FOURCC>(c3) << 24);
}

// Raises EWaveMixError with the given text.
[[noreturn]] void RaiseMixError(std::string message);

} // namespace wavemix
