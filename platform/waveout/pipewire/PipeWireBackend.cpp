// PipeWire output on a pw_stream. Each open device has a thread loop of its own (the loop
// thread: the stream's events, its timer, the done notices) and plays from the context's data
// thread, where the graph calls the stream's process callback in real time. That callback
// takes no lock and allocates nothing: blocks reach it, and leave it, through the lock-free
// inboxes of HandOver.h. The program's calls take the thread loop's lock, which only the loop
// thread otherwise holds, and reach the callback's own state (a reset) by an invoke on the
// data thread, between two cycles.
//
// A block is done once the graph has played past its end: the loop thread follows the
// stream's time report and marks blocks done as their ends pass. After a few seconds with
// nothing to play the stream stops (the server may then suspend the sink); the next block
// starts it again. When the server goes away, every block comes back, writes are refused,
// and the loop thread connects again a few times a second until the server answers; the
// context and its threads stay, so that a server's restart costs no memory.
#include "platform/waveout/pipewire/PipeWireBackend.h"

#include "platform/waveout/BlockQueue.h"
#include "platform/waveout/StreamIdentity.h"
#include "platform/waveout/pipewire/HandOver.h"
#include "platform/waveout/pipewire/PipeWireLibrary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <spa/param/audio/format-utils.h>
#include <string>
#include <utility>

#ifdef __clang__
// The library's inline helpers build their objects with GNU statement expressions and C99
// compound literals, which clang's pedantic warnings name in every file that expands them.
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif

namespace wavemix::waveout {

namespace {

constexpr std::int64_t kMs = 1000000;
// Nothing to play for this long: the stream stops.
constexpr std::int64_t kRestAfterNs = 3000 * kMs;
// How often a lost device tries the server again.
constexpr std::int64_t kReconnectNs = 250 * kMs;
// The loop thread looks at the play position at least this often while blocks wait, and at
// most this often: a time report comes once a cycle.
constexpr std::int64_t kLongestLookNs = 50 * kMs;
constexpr std::int64_t kShortestLookNs = 1 * kMs;
// How long the probe of a server waits for its answer: a local socket answers at once.
constexpr std::int64_t kProbeNs = 1000 * kMs;

std::atomic<unsigned> dropOuts{0};

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void MarkQueued(WAVEHDR* header) {
    std::atomic_ref<DWORD> flags(header->dwFlags);
    flags.store((flags.load(std::memory_order_relaxed) & ~WHDR_DONE) | WHDR_INQUEUE,
                std::memory_order_release);
}

pw_properties* ContextProperties(const PipeWire& pw, const StreamIdentity& identity) {
    // The client configuration that makes the data thread real-time.
    return pw.propertiesNew(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                            identity.applicationName.c_str(), nullptr);
}

// What the probe of a server has seen so far.
struct Probe {
    int syncSeq = 0;
    bool done = false; // the server has told every global that was there
    bool sink = false; // one of them is a sink for sound
};

// Whether a server answers and has somewhere to play sound: a PipeWire run beside PulseAudio
// for screen sharing alone answers too, and a stream there would never be heard. A connection
// and one round trip, on a loop of its own, ended at once.
bool ServerPlaysSound(const PipeWire& pw) {
    pw_thread_loop* threadLoop = pw.threadLoopNew("wavemix-probe", nullptr);
    if (threadLoop == nullptr)
        return false;
    pw_loop* loop = pw.threadLoopGetLoop(threadLoop);
    Probe probe;
    if (pw_context* context = pw.contextNew(loop, nullptr, 0)) {
        if (pw_core* core = pw.contextConnect(context, nullptr, 0)) {
            static const pw_core_events coreEvents = [] {
                pw_core_events events{};
                events.version = PW_VERSION_CORE_EVENTS;
                events.done = [](void* data, std::uint32_t id, int seq) {
                    auto* state = static_cast<Probe*>(data);
                    if (id == PW_ID_CORE && seq == state->syncSeq)
                        state->done = true;
                };
                events.error = [](void* data, std::uint32_t id, int, int, const char*) {
                    if (id == PW_ID_CORE)
                        static_cast<Probe*>(data)->done = true;
                };
                return events;
            }();
            static const pw_registry_events registryEvents = [] {
                pw_registry_events events{};
                events.version = PW_VERSION_REGISTRY_EVENTS;
                events.global = [](void* data, std::uint32_t, std::uint32_t, const char* type,
                                   std::uint32_t, const spa_dict* props) {
                    const char* mediaClass =
                        props != nullptr ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
                    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && mediaClass != nullptr &&
                        std::strcmp(mediaClass, "Audio/Sink") == 0)
                        static_cast<Probe*>(data)->sink = true;
                };
                return events;
            }();
            spa_hook coreHook{};
            spa_hook registryHook{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast" // inside the library's macros
            pw_core_add_listener(core, &coreHook, &coreEvents, &probe);
            pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
            if (registry != nullptr)
                pw_registry_add_listener(registry, &registryHook, &registryEvents, &probe);
            probe.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
            const std::int64_t deadline = MonotonicNs() + kProbeNs;
            pw_loop_enter(loop);
            while (registry != nullptr && !probe.done && !probe.sink && MonotonicNs() < deadline)
                pw_loop_iterate(loop, 50);
            pw_loop_leave(loop);
#pragma GCC diagnostic pop
            if (registry != nullptr)
                spa_hook_remove(&registryHook);
            spa_hook_remove(&coreHook);
            pw.coreDisconnect(core);
        }
        pw.contextDestroy(context);
    }
    pw.threadLoopDestroy(threadLoop);
    return probe.sink;
}

class PipeWireDevice final : public Device {
public:
    PipeWireDevice(const PipeWire& pw, const PCMWAVEFORMAT& format, const Notify& notify)
        : FPw(pw), FFrameBytes(format.wf.nBlockAlign), FRate(format.wf.nSamplesPerSec),
          FChannels(format.wf.nChannels),
          FEightBit(format.wBitsPerSample == 8), FNotify{notify.window, this},
          FIdentity(CurrentIdentity()) {}

    ~PipeWireDevice() override { Shut(); }

    // Starts the loop and connects; the device's error otherwise.
    MMRESULT Start() {
        FLoop = FPw.threadLoopNew("wavemix-pipewire", nullptr);
        if (FLoop == nullptr)
            return MMSYSERR_NOMEM;
        pw_loop* loop = FPw.threadLoopGetLoop(FLoop);
        FContext = FPw.contextNew(loop, ContextProperties(FPw, FIdentity), 0);
        if (FContext == nullptr)
            return MMSYSERR_NOMEM;
        FTimer = pw_loop_add_timer(loop, &PipeWireDevice::OnTimer, this);
        FHandedEvent = pw_loop_add_event(loop, &PipeWireDevice::OnHanded, this);
        if (FTimer == nullptr || FHandedEvent == nullptr)
            return MMSYSERR_NOMEM;
        FIdleSinceNs = MonotonicNs();
        // Connected before the loop runs: nothing else touches the device yet.
        if (!Connect())
            return MMSYSERR_NODRIVER;
        if (FPw.threadLoopStart(FLoop) < 0)
            return MMSYSERR_NOMEM;
        FStarted = true;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR* header) override {
        Locked lock(*this);
        // A server back since the last try is played on at once, not a timer's tick later.
        if (FLost && !(FCore == nullptr && TryAgain(FNextWriteTryNs)))
            return MMSYSERR_NOTENABLED;
        MarkQueued(header);
        FQueued += 1;
        FAccepted += header->dwBufferLength;
        FInbox.Post(header);
        if (FResting && !FPaused) {
            FResting = false;
            FPw.setActive(FStream, true);
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override {
        Locked lock(*this);
        FPaused = true;
        FFrozen = PlayedNow();
        if (FStream != nullptr && !FResting)
            FPw.setActive(FStream, false);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override {
        Locked lock(*this);
        if (!FPaused)
            return MMSYSERR_NOERROR;
        FPaused = false;
        FResting = false;
        FIdleSinceNs = MonotonicNs();
        if (FStream != nullptr)
            FPw.setActive(FStream, true);
        Look(0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        Locked lock(*this);
        BlockList all = std::move(FAwaiting);
        FAwaiting = BlockList();
        if (FStream != nullptr) {
            // The callback's blocks, taken between two of its cycles.
            FPw.dataLoopInvoke(FPw.contextGetDataLoop(FContext), &PipeWireDevice::TakeBack, 0,
                               nullptr, 0, true, this);
            FPw.flush(FStream, false);
        } else {
            TakeBackBlocks();
        }
        all.Append(std::move(FTakenBack));
        FTakenBack = BlockList();
        FBase = FTakenReal;
        FCarried = 0;
        FAccepted = 0;
        FPosition = 0;
        FFrozen = {FTakenReal, FTakenReal};
        while (WAVEHDR* header = all.PopFront())
            Complete(header);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Position(DWORD& bytes) override {
        Locked lock(*this);
        const std::uint64_t frames = PositionFrames();
        bytes = static_cast<DWORD>(frames * FFrameBytes); // wraps like any 32-bit count
        return FLost ? MMSYSERR_NOTENABLED : MMSYSERR_NOERROR;
    }

    MMRESULT Close() override {
        {
            Locked lock(*this);
            if (FQueued > 0)
                return WAVERR_STILLPLAYING;
        }
        Shut();
        return MMSYSERR_NOERROR;
    }

private:
    class Locked {
    public:
        explicit Locked(PipeWireDevice& device) : FDevice(device) {
            FDevice.FPw.lock(FDevice.FLoop);
        }
        ~Locked() { FDevice.FPw.unlock(FDevice.FLoop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        PipeWireDevice& FDevice;
    };

    struct Played {
        std::uint64_t stream = 0;
        std::uint64_t real = 0;
    };

    // Where play stands now, in the stream's frames and the program's. A stopped stream
    // stands where it stopped. With the lock held.
    Played PlayedNow() const {
        if (FPaused || FResting || FStream == nullptr)
            return FFrozen;
        const PlaySnapshot snapshot = FSnapshot.Load();
        const std::uint64_t stream =
            std::max(FFrozen.stream, PlayedAt(snapshot, MonotonicNs(), FRate));
        // Told from the same stream position the blocks are judged by.
        return {stream, std::max(FFrozen.real, RealAtPlayed(snapshot, stream))};
    }

    std::uint64_t PositionFrames() {
        const Played played = PlayedNow();
        const std::uint64_t real = played.real > FBase ? played.real - FBase : 0;
        // A report wobbles; the position never goes back.
        FPosition = std::max(FPosition, FCarried + real);
        return FPosition;
    }

    // With the lock held, or before the loop runs.
    bool Connect() {
        FCore = FPw.contextConnect(FContext, nullptr, 0);
        if (FCore == nullptr)
            return false;
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &PipeWireDevice::OnCoreError;
            return events;
        }();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast" // inside the library's macro
        pw_core_add_listener(FCore, &FCoreHook, &coreEvents, this);
#pragma GCC diagnostic pop

        const std::string latency =
            std::to_string(LatencyFrames(FRate)) + "/" + std::to_string(FRate);
        const StreamIdentity& id = FIdentity;
        pw_properties* properties = FPw.propertiesNew(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_APP_NAME,
            id.applicationName.c_str(), PW_KEY_MEDIA_NAME, id.mediaName.c_str(), PW_KEY_NODE_NAME,
            id.applicationName.c_str(), PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
        if (properties == nullptr) {
            Disconnect();
            return false;
        }
        if (!id.mediaRole.empty())
            FPw.propertiesSet(properties, PW_KEY_MEDIA_ROLE, id.mediaRole.c_str());
        if (!id.iconName.empty()) {
            FPw.propertiesSet(properties, PW_KEY_APP_ICON_NAME, id.iconName.c_str());
            // The name PulseAudio's clients (and pipewire-pulse's listing) know it by.
            FPw.propertiesSet(properties, "application.icon_name", id.iconName.c_str());
        }
        FStream = FPw.streamNew(FCore, id.mediaName.c_str(), properties);
        if (FStream == nullptr) {
            Disconnect();
            return false;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = &PipeWireDevice::OnStateChanged;
            events.process = &PipeWireDevice::OnProcess;
            return events;
        }();
        FPw.streamAddListener(FStream, &FStreamHook, &streamEvents, this);

        std::uint8_t space[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
        spa_audio_info_raw info{};
        info.format = FEightBit ? SPA_AUDIO_FORMAT_U8 : SPA_AUDIO_FORMAT_S16_LE;
        info.rate = FRate;
        info.channels = FChannels;
        if (FChannels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
        const spa_pod* params[] = {
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS |
            (FPaused ? PW_STREAM_FLAG_INACTIVE : 0));
        if (FPw.streamConnect(FStream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
            Disconnect();
            return false;
        }
        // A new stream rests only after its own idle time.
        FResting = false;
        FIdleSinceNs = MonotonicNs();
        FFrozen = {};
        FSnapshot.Store({});
        FHandedFrames = 0;
        FLog = CycleLog();
        return true;
    }

    // One try to connect again after a loss, by the timer or by a write, each at most every
    // kReconnectNs (`next`: when that one may try again): a program that writes on and on to a
    // dead server does not spin, and the first write after the server is back plays at once.
    // Answers whether the device plays again. With the lock held.
    bool TryAgain(std::int64_t& next) {
        const std::int64_t now = MonotonicNs();
        if (now < next)
            return false;
        next = now + kReconnectNs;
        if (!Connect())
            return false;
        FLost = false;
        return true;
    }

    // Ends the stream and the connection; the callback runs no more. With the lock held.
    void Disconnect() {
        if (FStream != nullptr) {
            FPw.streamDestroy(FStream);
            FStream = nullptr;
        }
        if (FCore != nullptr) {
            spa_hook_remove(&FCoreHook);
            FPw.coreDisconnect(FCore);
            FCore = nullptr;
        }
    }

    void Shut() {
        if (FLoop == nullptr)
            return;
        if (FStarted) {
            {
                Locked lock(*this);
                Disconnect();
            }
            FPw.threadLoopStop(FLoop);
            FStarted = false;
        } else {
            Disconnect();
        }
        pw_loop* loop = FPw.threadLoopGetLoop(FLoop);
        if (FTimer != nullptr)
            pw_loop_destroy_source(loop, FTimer);
        if (FHandedEvent != nullptr)
            pw_loop_destroy_source(loop, FHandedEvent);
        if (FContext != nullptr)
            FPw.contextDestroy(FContext);
        FPw.threadLoopDestroy(FLoop);
        FLoop = nullptr;
    }

    // Every block wherever it is, oldest first, into FTakenBack; the program's frames handed
    // over so far into FTakenReal. On the data thread, or with no callback running.
    void TakeBackBlocks() {
        BlockList taken = FHandedInbox.TakeAll();
        taken.Append(std::move(FRtQueue));
        FRtQueue = BlockList();
        taken.Append(FInbox.TakeAll());
        FTakenBack = std::move(taken);
        FTakenReal = FLog.Real();
    }

    static int TakeBack(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* data) {
        static_cast<PipeWireDevice*>(data)->TakeBackBlocks();
        return 0;
    }

    // The server is gone: every block comes back and counts as played, and the loop thread
    // tries the server again. With the lock held (on the loop thread).
    void Lose() {
        if (FLost)
            return;
        FLost = true;
        // Not here: the core may be the one reporting.
        Look(1);
    }

    void Complete(WAVEHDR* header) {
        --FQueued;
        if (FQueued == 0)
            FIdleSinceNs = MonotonicNs();
        CompleteBlock(header, FNotify);
    }

    // Arms the timer for `ns` from now (0: at once).
    void Look(std::int64_t ns) {
        ns = std::max<std::int64_t>(ns, 1);
        timespec value{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pw_loop_update_timer(FPw.threadLoopGetLoop(FLoop), FTimer, &value, nullptr, false);
    }

    // On the loop thread, with the lock held: notices, rest, reconnection.
    void Service() {
        if (FLost) {
            if (FCore != nullptr) {
                if (FQueued > 0)
                    dropOuts.fetch_add(1, std::memory_order_relaxed);
                Disconnect();
                TakeBackBlocks();
                BlockList all = std::move(FAwaiting);
                FAwaiting = BlockList();
                all.Append(std::move(FTakenBack));
                FTakenBack = BlockList();
                // As if all written had played: whoever follows the position sees its sounds end.
                FCarried = std::max(FPosition, FAccepted / FFrameBytes);
                FPosition = FCarried;
                FBase = 0;
                while (WAVEHDR* header = all.PopFront())
                    Complete(header);
            }
            if (!TryAgain(FNextTimerTryNs))
                Look(std::max(FNextTimerTryNs - MonotonicNs(), kShortestLookNs));
            return;
        }
        FAwaiting.Append(FHandedInbox.TakeAll());
        const Played played = PlayedNow();
        // By the program's frames, as the position counts them: a block is done when the
        // position has passed its end.
        while (!FAwaiting.Empty() && BlockPlayed(FAwaiting.head, played.real))
            Complete(FAwaiting.PopFront());
        if (FPaused)
            return; // stands still until a restart looks again
        if (!FAwaiting.Empty()) {
            const std::int64_t due = NsUntil(BlockEnd(FAwaiting.head), played.real, FRate);
            Look(std::clamp(due, kShortestLookNs, kLongestLookNs));
            return;
        }
        if (FResting || FStream == nullptr)
            return;
        if (FQueued > 0)
            return; // the callback posts each block it hands over
        const std::int64_t idle = MonotonicNs() - FIdleSinceNs;
        if (idle < kRestAfterNs) {
            Look(kRestAfterNs - idle);
            return;
        }
        // Everything handed over has long played: the stream stops where it stands.
        FFrozen = {FHandedFrames.load(std::memory_order_relaxed), FRealHanded.load()};
        FResting = true;
        FPw.setActive(FStream, false);
    }

    // The stream's frames in one cycle: what the graph asks for, within the buffer.
    std::uint32_t CycleFrames(const pw_buffer& buffer, const spa_data& data) const {
        const std::uint32_t most = data.maxsize / FFrameBytes;
        std::uint64_t frames = buffer.requested;
        if (frames == 0)
            frames = LatencyFrames(FRate);
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, most));
    }

    // The real-time callback: no lock, no allocation, no system call but the wake-up.
    void Process() {
        pw_buffer* buffer = FPw.dequeueBuffer(FStream);
        if (buffer == nullptr)
            return;
        spa_data& data = buffer->buffer->datas[0];
        if (data.data == nullptr) {
            FPw.queueBuffer(FStream, buffer);
            return;
        }
        const std::uint32_t frames = CycleFrames(*buffer, data);
        // The report stands for the graph before this cycle's buffer is queued.
        pw_time time{};
        const bool timed = FPw.getTime(FStream, &time, sizeof time) == 0 && time.rate.denom > 0;
        const std::uint64_t handedBefore = FLog.Handed();
        FRtQueue.Append(FInbox.TakeAll());
        BlockList handed;
        const CycleFill fill = FillCycle(FRtQueue, handed, static_cast<BYTE*>(data.data), frames,
                                         FFrameBytes, FEightBit ? 0x80 : 0, FLog.Real());
        FLog.Add(frames, fill.real);
        if (timed) {
            GraphTime graph;
            graph.nowNs = time.now;
            graph.rateNum = time.rate.num;
            graph.rateDenom = time.rate.denom;
            graph.delay = time.delay;
            graph.queued = time.queued;
            graph.buffered = time.buffered;
            FSnapshot.Store(Snapshot(FLog, handedBefore, graph, FFrameBytes, FRate, frames));
        }
        FHandedFrames.store(FLog.Handed(), std::memory_order_relaxed);
        FRealHanded.store(FLog.Real(), std::memory_order_relaxed);
        data.chunk->offset = 0;
        data.chunk->stride = static_cast<std::int32_t>(FFrameBytes);
        data.chunk->size = frames * FFrameBytes;
        FPw.queueBuffer(FStream, buffer);
        if (fill.handed) {
            while (WAVEHDR* header = handed.PopFront())
                FHandedInbox.Post(header);
            pw_loop_signal_event(FPw.threadLoopGetLoop(FLoop), FHandedEvent);
        }
    }

    static void OnProcess(void* data) {
        static_cast<PipeWireDevice*>(data)->Process();
    }
    static void OnHanded(void* data, std::uint64_t) {
        static_cast<PipeWireDevice*>(data)->Service();
    }
    static void OnTimer(void* data, std::uint64_t) {
        static_cast<PipeWireDevice*>(data)->Service();
    }
    static void OnCoreError(void* data, std::uint32_t id, int, int result, const char*) {
        // The connection broke (the server died or was restarted).
        if (id == PW_ID_CORE && result == -EPIPE)
            static_cast<PipeWireDevice*>(data)->Lose();
    }
    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        if (state == PW_STREAM_STATE_ERROR)
            static_cast<PipeWireDevice*>(data)->Lose();
    }

    const PipeWire& FPw;
    const std::uint32_t FFrameBytes;
    const std::uint32_t FRate;
    const std::uint32_t FChannels;
    const bool FEightBit;
    const Notify FNotify;
    const StreamIdentity FIdentity;

    pw_thread_loop* FLoop = nullptr;
    pw_context* FContext = nullptr;
    pw_core* FCore = nullptr;
    pw_stream* FStream = nullptr;
    spa_hook FCoreHook{};
    spa_hook FStreamHook{};
    spa_source* FTimer = nullptr;
    spa_source* FHandedEvent = nullptr;
    bool FStarted = false;

    // Between the program and the callback, and the callback and the loop thread.
    BlockInbox FInbox;
    BlockInbox FHandedInbox;
    SnapshotCell FSnapshot;
    std::atomic<std::uint64_t> FHandedFrames{0};
    std::atomic<std::uint64_t> FRealHanded{0};

    // The callback's own (and a reset's, on the data thread).
    BlockList FRtQueue;
    CycleLog FLog;
    BlockList FTakenBack;
    std::uint64_t FTakenReal = 0;

    // With the thread loop's lock.
    BlockList FAwaiting;         // handed over whole, not yet heard
    unsigned FQueued = 0;        // written and not yet done
    std::uint64_t FAccepted = 0; // bytes written since the stream began
    std::uint64_t FBase = 0;     // the program's frames handed over before the last reset
    std::uint64_t FCarried = 0;  // frames played by connections before this one
    std::uint64_t FPosition = 0; // the last position answered
    Played FFrozen;              // where play stood when the stream stopped
    std::int64_t FIdleSinceNs = 0;
    std::int64_t FNextTimerTryNs = 0; // when lost: the earliest times to connect again
    std::int64_t FNextWriteTryNs = 0;
    bool FPaused = false;
    bool FResting = false;
    bool FLost = false;
};

class PipeWireDriver final : public Driver {
public:
    explicit PipeWireDriver(const PipeWire* pw) : FPw(pw) {}

    UINT Count() override { return FPw != nullptr && ServerPlaysSound(*FPw) ? 1 : 0; }

    MMRESULT Caps(UINT device, WAVEOUTCAPS& caps) override {
        if (device != 0)
            return MMSYSERR_BADDEVICEID;
        SetProductName(caps, "PipeWire default output");
        caps.wChannels = 2;
        caps.dwSupport = 0;
        return MMSYSERR_NOERROR;
    }

    // The stream's converter takes every PCM format that passed the common checks.
    MMRESULT Query(UINT device, const PCMWAVEFORMAT&) override {
        return device == 0 ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
    }

    MMRESULT Open(UINT device, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<Device>& opened) override {
        if (device != 0)
            return MMSYSERR_BADDEVICEID;
        if (FPw == nullptr)
            return MMSYSERR_NODRIVER;
        auto made = std::make_unique<PipeWireDevice>(*FPw, format, notify);
        if (MMRESULT result = made->Start(); result != MMSYSERR_NOERROR)
            return result;
        opened = std::move(made);
        return MMSYSERR_NOERROR;
    }

private:
    const PipeWire* FPw;
};

} // namespace

std::shared_ptr<Driver> MakePipeWireDriver(const std::string&) {
    return std::make_shared<PipeWireDriver>(LoadPipeWire());
}

unsigned PipeWireDropOuts() {
    return dropOuts.load(std::memory_order_relaxed);
}

bool PipeWireAnswers() {
    const PipeWire* pw = LoadPipeWire();
    return pw != nullptr && ServerPlaysSound(*pw);
}

} // namespace wavemix::waveout
