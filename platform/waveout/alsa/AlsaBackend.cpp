// ALSA output. Each open device has a writer thread that feeds the PCM from the queue of written
// blocks. The PCM is opened non-blocking and every ALSA call on it is made under the device's
// lock, so callers (reset, position) and the writer never meet inside ALSA; the writer waits in
// poll() on ALSA's descriptors and a wake-up descriptor, without the lock. ALSA's buffer is kept
// small, so the device adds little latency of its own, and grows only while the sound server
// takes more at a time than it holds (BufferFit.h). The writer runs at real-time priority where
// the process may have it, and never spins: every pass of its loop either hands ALSA frames or
// ends in a wait with a timeout of a period at least, or until the next block is due to have
// played.
//
// A block is done once it has played, not when ALSA takes it: the played count is what the PCM
// was handed less what its delay says it still holds (the server's buffer included), and the
// writer sleeps until the oldest taken block's end is due by that count. While taken blocks
// wait to be heard and nothing follows them, silence keeps the PCM running, so that its delay
// goes on answering; otherwise ALSA would stop the stream the moment the server has taken it
// all, and what the server still holds could not be told.
//
// A PCM that fails for good (its server died or was started again) is closed, and the writer
// opens it again at once, so that a server that has come back meanwhile plays the queue on.
// When that fails too the device is lost: its blocks come back, and writes are refused, except
// that one now and then (a few a second at most) first tries to open the PCM again.
#include "platform/waveout/alsa/AlsaBackend.h"

#include "platform/waveout/BlockQueue.h"
#include "platform/waveout/BufferFit.h"
#include "platform/waveout/PiMutex.h"
#include "platform/waveout/RealtimeThread.h"
#include "platform/waveout/StreamLedger.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wavemix::waveout {

namespace {

// ALSA's own buffer is BufferFit's: 20 ms to start with, the latency this device adds. A sound
// server takes what it plays in bursts and now and then late, so through PulseAudio smaller
// buffers drop out (bench/README.md).
constexpr unsigned kPeriodMicros = 5000; // how often the writer tops the buffer up
constexpr int kMaxRecoveries = 4;        // in a row without a frame written: the device is gone
// How long a lost device waits before a write may try to open it again, and between tries: a
// few tries a second at most, so a program writing on and on to a dead server does not spin.
constexpr std::chrono::milliseconds kReopenInterval{250};
// Nothing to play for this long: the PCM stops (the server may then suspend its sink, a laptop's
// card sleep) until the next block starts it again.
constexpr std::chrono::milliseconds kRestAfter{3000};

std::atomic<unsigned> underruns{0};

// ALSA prints its complaints (a missing card, a server that is not there) on stderr; the results
// already say all a caller needs. Only while this device calls ALSA, on the thread that calls:
// whatever else in the program uses ALSA keeps its messages.
void Silent(const char*, int, const char*, int, const char*, va_list) {}

} // namespace
} // namespace wavemix::waveout

// alsa-lib declares this one after its extern "C" block has closed, so a C++ program would look
// for it under a C++ name: the C symbol, by its own name.
extern "C" snd_local_error_handler_t
AlsaSetLocalErrorHandler(snd_local_error_handler_t handler) __asm__("snd_lib_error_set_local");

namespace wavemix::waveout {
namespace {

class QuietAlsa {
public:
    QuietAlsa() : FPrevious(AlsaSetLocalErrorHandler(&Silent)) {}
    ~QuietAlsa() { AlsaSetLocalErrorHandler(FPrevious); }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    snd_local_error_handler_t FPrevious;
};

// Guards the configuration and the list of endpoints. ALSA decides where "default" leads when
// it reads its configuration; a process that started before the sound server would never reach
// it, so the configuration is read again whenever none of our PCMs is open.
std::mutex configLock;
int openPcms = 0;

struct Endpoint {
    std::string pcm;
    std::string product;
};
std::vector<Endpoint> endpoints;

void RefreshConfigLocked() {
    if (openPcms == 0)
        snd_config_update_free_global();
}

// With configLock held. While one of ours is open the list stands: probing "default" again
// could fail only because we hold it.
const std::vector<Endpoint>& EndpointsLocked() {
    if (openPcms > 0)
        return endpoints;
    RefreshConfigLocked();
    endpoints.clear();
    snd_pcm_t* probe = nullptr;
    if (snd_pcm_open(&probe, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        snd_pcm_close(probe);
        endpoints.push_back({"default", "ALSA default output"});
    }
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        std::string product = "Sound card " + std::to_string(card);
        if (snd_card_get_name(card, &name) == 0 && name != nullptr) {
            product = name;
            std::free(name);
        }
        endpoints.push_back({"plughw:" + std::to_string(card), product});
    }
    return endpoints;
}

MMRESULT OpenResult(int err) {
    switch (-err) {
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MMSYSERR_NODRIVER;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_ERROR;
    }
}

// Sets up the PCM for the format with a buffer of about bufferUs; answers 0 or a negative ALSA
// error.
int Configure(snd_pcm_t* pcm, const PCMWAVEFORMAT& format, unsigned bufferUs,
              snd_pcm_uframes_t& buffer) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err < 0)
        return err;
    // Always 16-bit: a sound server's plugin sets its smallest buffer in bytes (384 for
    // PulseAudio's), so 8-bit mono at 11025 Hz would get 35 ms. The writer widens 8-bit samples.
    snd_pcm_format_t sample = SND_PCM_FORMAT_S16_LE;
    unsigned rate = format.wf.nSamplesPerSec;
    unsigned periodUs = kPeriodMicros;
    snd_pcm_uframes_t period = 0;
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, sample)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, format.wf.nChannels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir)) < 0 ||
        (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir)) < 0 ||
        (err = snd_pcm_hw_params(pcm, hw)) < 0)
        return err;
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
        // Start with the first frame: a short last stretch must play, not wait for a full buffer.
        (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1)) < 0 ||
        // PipeWire's plugin asks the server for a cycle as short as this minimum, and the
        // whole graph then runs at it: at one period (a 2.7 ms quantum at 48 kHz) a busy
        // machine misses cycles, and each one missed drops a quantum of the stream or puts one
        // of silence into it. Two periods halve the cycles; the writer still tops up every
        // period (its timeout).
        (err = snd_pcm_sw_params_set_avail_min(pcm, sw,
                                               2 * period < buffer ? 2 * period : period)) < 0 ||
        (err = snd_pcm_sw_params(pcm, sw)) < 0)
        return err;
    return 0;
}

// Opens the PCM by name and sets it up for the format. Answers 0 or the device's error.
MMRESULT OpenPcm(const std::string& name, const PCMWAVEFORMAT& format, BufferFit::Micros size,
                 snd_pcm_t*& pcm, snd_pcm_uframes_t& buffer) {
    std::lock_guard lock(configLock);
    RefreshConfigLocked();
    const std::vector<pid_t> before = ThreadsOfThisProcess();
    int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0)
        return OpenResult(err);
    PluginThreadsRealtime(before);
    if (Configure(pcm, format, static_cast<unsigned>(size.count()), buffer) < 0) {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return WAVERR_BADFORMAT;
    }
    ++openPcms;
    return MMSYSERR_NOERROR;
}

class AlsaDevice final : public Device {
public:
    AlsaDevice(snd_pcm_t* pcm, std::string name, const PCMWAVEFORMAT& format,
               snd_pcm_uframes_t bufferFrames, const Notify& notify, int wake)
        : FPcm(pcm), FName(std::move(name)), FFormat(format), FFrameBytes(format.wf.nBlockAlign),
          FEightBit(format.wBitsPerSample == 8), FSamplesPerFrame(format.wf.nChannels),
          FQueue(Notify{notify.window, this}), FWake(wake) {
        // Room for the largest buffer at once, so that growing allocates nothing.
        SizeBuffersLocked(std::max<snd_pcm_uframes_t>(
            bufferFrames, static_cast<snd_pcm_uframes_t>(std::uint64_t(format.wf.nSamplesPerSec) *
                                                         BufferFit::kLargest.count() / 1000000)));
        FBufferFrames = bufferFrames;
        FThread = std::thread([this] { Run(); });
    }

    ~AlsaDevice() override {
        QuietAlsa quiet;
        StopThread();
        ClosePcm();
        ::close(FWake);
    }

    MMRESULT Write(WAVEHDR* header) override {
        QuietAlsa quiet;
        bool reopen = false;
        {
            std::lock_guard lock(FLock);
            if (FState == PcmState::Lost) {
                if (Clock::now() < FNextReopen)
                    return MMSYSERR_NOTENABLED;
                FNextReopen = Clock::now() + kReopenInterval;
                reopen = true;
            }
        }
        // On the caller's thread: the server answers at once or refuses at once.
        if (reopen && !Reopen())
            return MMSYSERR_NOTENABLED;
        {
            std::lock_guard lock(FLock);
            if (FState == PcmState::Lost)
                return MMSYSERR_NOTENABLED; // lost again meanwhile
            // A failing PCM's writer is opening it again: the block waits for the outcome.
            FQueue.Push(header);
            FLedger.Accept(header->dwBufferLength);
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override {
        std::lock_guard lock(FLock);
        FPaused = true;
        FStarved = true; // the buffer runs dry now on purpose
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override {
        {
            std::lock_guard lock(FLock);
            FPaused = false;
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        QuietAlsa quiet;
        {
            std::lock_guard lock(FLock);
            if (FState == PcmState::Running) {
                // Emptied, the PCM may take a smaller buffer now.
                if (FFit.Shrink(Clock::now())) {
                    ResizeLocked(); // failing, it leaves the PCM to the writer to open again
                } else {
                    snd_pcm_drop(FPcm);
                    if (snd_pcm_prepare(FPcm) < 0)
                        BecomeLocked(PcmState::Failed);
                }
            }
            FQueue.HandBackAll();
            FCarryBytes = 0;
            FLedger.Clear();
            FQueueOrigin = 0;
            FStarved = true;
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Position(DWORD& bytes) override {
        QuietAlsa quiet;
        std::lock_guard lock(FLock);
        SettleLocked();
        // Wraps like any 32-bit count.
        bytes = static_cast<DWORD>(FLedger.LastPosition() * FFrameBytes);
        return FState == PcmState::Lost ? MMSYSERR_NOTENABLED : MMSYSERR_NOERROR;
    }

    MMRESULT Close() override {
        QuietAlsa quiet;
        {
            std::lock_guard lock(FLock);
            if (!FQueue.Empty())
                return WAVERR_STILLPLAYING;
        }
        StopThread();
        ClosePcm();
        return MMSYSERR_NOERROR;
    }

private:
    using Clock = std::chrono::steady_clock;

    // What becomes of the PCM.
    enum class PcmState {
        Running, // open, fed by the writer
        Failed,  // failed for good: the writer closes it and opens it again at once
        Lost,    // none (opening it again failed): the blocks came back, writes are refused
        Resting, // stopped after nothing to play for a while: the next block prepares it
    };

    // The buffers that hold what ALSA is handed, for a PCM with this buffer size: they only
    // ever grow. With FLock held or before the writer runs.
    void SizeBuffersLocked(snd_pcm_uframes_t bufferFrames) {
        FBufferFrames = bufferFrames;
        const std::size_t bytes = bufferFrames * FSamplesPerFrame * 2;
        if (FSilence.size() < bytes) {
            FSilence.resize(bytes, 0);
            FStaging.resize(bytes);
        }
    }

    // Opens the PCM again while there is none (the writer closed the failed one); the stream
    // goes on from the position reached. False when the server does not answer yet. Without
    // FLock held: opening talks to the server.
    bool Reopen() {
        BufferFit::Micros size;
        {
            std::lock_guard lock(FLock);
            size = FFit.Size();
        }
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t buffer = 0;
        if (OpenPcm(FName, FFormat, size, pcm, buffer) != MMSYSERR_NOERROR)
            return false;
        {
            std::lock_guard lock(FLock);
            // What the failed PCM was handed is gone with it: it counts as played.
            FLedger.NextPcm();
            FPcm = pcm;
            SizeBuffersLocked(buffer);
            BecomeLocked(PcmState::Running);
        }
        Wake();
        return true;
    }

    void Wake() {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(FWake, &one, sizeof one);
        (void)ignored; // a full counter wakes the writer just as well
    }

    void StopThread() {
        {
            std::lock_guard lock(FLock);
            FQuit = true;
        }
        Wake();
        if (FThread.joinable())
            FThread.join();
    }

    // Without the writer running, or on the writer itself.
    void ClosePcm() {
        snd_pcm_t* pcm = nullptr;
        {
            std::lock_guard lock(FLock);
            pcm = FPcm;
            FPcm = nullptr;
        }
        if (pcm == nullptr)
            return;
        std::lock_guard config(configLock);
        snd_pcm_close(pcm);
        --openPcms;
        // A server's plugin makes a connection, loops and threads of its own at each open, and
        // the heap they leave behind would stay with the process through every restart of the
        // server: what is free goes back to the system.
        malloc_trim(0);
    }

    // The one place the PCM's state changes, and what each change brings. With FLock held.
    void BecomeLocked(PcmState next) {
        switch (next) {
        case PcmState::Running:
            // A PCM opened (again): it holds nothing, and no recovery has been tried on it.
            FRecoveries = 0;
            FStarved = true;
            break;
        case PcmState::Failed:
            break; // the writer closes it and opens it again
        case PcmState::Resting:
            // All it was handed has played, so the position goes on from there. Stopped, a
            // server's plugin corks its stream; prepared again it would open a new one that
            // keeps the sink running, so that waits for the next block.
            FLedger.NextPcm();
            FStarved = true;
            snd_pcm_drop(FPcm);
            break;
        case PcmState::Lost:
            // Server gone, card unplugged: every block comes back, and counts as played, so
            // that whoever follows the position sees its sounds end. Writes fail until one opens
            // the PCM again.
            FQueue.HandBackAll();
            FCarryBytes = 0;
            FLedger.Lose(FFrameBytes);
            FQueueOrigin = FLedger.LastPosition();
            FNextReopen = Clock::now() + kReopenInterval;
            break;
        }
        FState = next;
    }

    // An error from ALSA while feeding: an underrun is put right, anything else ends the device.
    // Answers whether feeding may go on. With FLock held.
    bool RecoverLocked(long err) {
        if (err == -EAGAIN)
            return false;
        if ((err == -EPIPE || err == -ESTRPIPE) && ++FRecoveries <= kMaxRecoveries) {
            bool resize = false;
            if (!FStarved) {
                underruns.fetch_add(1, std::memory_order_relaxed);
                resize = err == -EPIPE && FFit.Underrun(Clock::now());
            } else {
                resize = err == -EPIPE && FFit.Shrink(Clock::now());
            }
            // The PCM holds nothing now: the one moment it is set up anew without a loss.
            if (resize)
                return ResizeLocked();
            if (snd_pcm_prepare(FPcm) == 0)
                return true;
        }
        // A dead server answers -EIO once and then -EPIPE for ever, with every recovery failing;
        // retrying that would spin, so the PCM is treated as gone (the writer closes it).
        BecomeLocked(PcmState::Failed);
        return false;
    }

    // Sets the PCM up anew for the size BufferFit asks for, while it holds nothing (it ran dry,
    // or a reset empties it): all it was handed has played, so the position goes on from there,
    // and the next block starts it again. Answers whether feeding may go on. With FLock held.
    bool ResizeLocked() {
        FLedger.NextPcm();
        FStarved = true;
        snd_pcm_drop(FPcm);
        snd_pcm_uframes_t buffer = 0;
        if (snd_pcm_hw_free(FPcm) < 0 ||
            Configure(FPcm, FFormat, static_cast<unsigned>(FFit.Size().count()), buffer) < 0) {
            BecomeLocked(PcmState::Failed); // the writer opens it again, at the new size
            return false;
        }
        SizeBuffersLocked(buffer);
        return true;
    }

    // The frames ALSA takes now; 0 also when it takes none because of an error it did not
    // recover from. An underrun is put right on the way. With FLock held.
    snd_pcm_sframes_t RoomLocked() {
        for (;;) {
            snd_pcm_sframes_t room = snd_pcm_avail_update(FPcm);
            if (room >= 0)
                return room;
            if (!RecoverLocked(room))
                return 0;
        }
    }

    // Hands ALSA as much as it takes now. With FLock held.
    void FeedLocked() {
        bool first = true;
        while (!FPaused && FState == PcmState::Running &&
               (!FQueue.AllTaken() || FCarryBytes == FFrameBytes)) {
            snd_pcm_sframes_t room = RoomLocked();
            // What the server took since the last top-up, which left the buffer full.
            if (first && !FStarved)
                FFit.Room(BufferFit::Micros(static_cast<std::int64_t>(room) * 1000000 /
                                            FFormat.wf.nSamplesPerSec));
            first = false;
            if (room == 0)
                return;
            // A block that ends inside a frame: the frame is completed from the next block.
            if (FCarryBytes > 0 || FQueue.FrontRemaining() < FFrameBytes) {
                while (FCarryBytes < FFrameBytes && !FQueue.AllTaken()) {
                    DWORD n = FQueue.FrontRemaining();
                    if (n > FFrameBytes - FCarryBytes)
                        n = FFrameBytes - FCarryBytes;
                    std::memcpy(FCarry + FCarryBytes, FQueue.FrontBytes(), n);
                    FCarryBytes += n;
                    FQueue.Consume(n);
                }
                if (FCarryBytes < FFrameBytes)
                    return; // waits for the next block
                Stage(FCarry, 1);
                if (WriteFramesLocked(FStaging.data(), 1) == 0)
                    return;
                Took(1);
                FCarryBytes = 0;
                continue;
            }
            snd_pcm_uframes_t frames = FQueue.FrontRemaining() / FFrameBytes;
            if (frames > static_cast<snd_pcm_uframes_t>(room))
                frames = static_cast<snd_pcm_uframes_t>(room);
            if (frames > FBufferFrames)
                frames = FBufferFrames;
            Stage(FQueue.FrontBytes(), frames);
            const snd_pcm_sframes_t written = WriteFramesLocked(FStaging.data(), frames);
            if (written == 0)
                return;
            Took(written);
            FQueue.Consume(static_cast<DWORD>(written) * FFrameBytes);
        }
        if (FQueue.AllTaken()) {
            FLedger.RanDry(FBufferFrames);
            if (!FQueue.Empty())
                FLedger.KeepPadding(FBufferFrames);
        }
        PadLocked();
    }

    // A sound server may hold back the last few milliseconds of a stream until more arrives
    // (it waits to fill its prebuffer again after running dry). So once the queue runs dry, a
    // buffer's worth of silence follows the last bytes and carries them out. The silence is
    // not counted in the position, and real bytes written meanwhile cut it short.
    void PadLocked() {
        while (FLedger.SilenceDue() > 0 && !FPaused && FState == PcmState::Running &&
               FQueue.AllTaken()) {
            snd_pcm_sframes_t room = RoomLocked();
            if (room == 0)
                return;
            std::uint64_t frames = std::min<std::uint64_t>(
                {FLedger.SilenceDue(), static_cast<std::uint64_t>(room), FBufferFrames});
            const snd_pcm_sframes_t written = WriteFramesLocked(FSilence.data(), frames);
            if (written == 0)
                return;
            FLedger.TookSilence(static_cast<std::uint64_t>(written));
        }
    }

    // Asks the PCM what it still holds, moves the position on, and hands back every block that
    // has played. With FLock held.
    void SettleLocked() {
        if (FState != PcmState::Running || FPcm == nullptr)
            return;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(FPcm, &delay) < 0 || delay < 0)
            delay = 0; // stopped after running dry: everything taken has played
        const std::uint64_t position = FLedger.Position(static_cast<std::uint64_t>(delay));
        FQueue.CompletePlayed(PlayedBytes(position));
    }

    // The bytes of the queue's stream played by the time the position is reached. A block
    // that ends inside a frame waits for the next block to complete that frame; with none
    // to come, its last bytes can never play and count as played once all before them has.
    std::uint64_t PlayedBytes(std::uint64_t position) const {
        std::uint64_t bytes = (position - FQueueOrigin) * FFrameBytes;
        if (FQueue.AllTaken() && position >= FLedger.Handed())
            bytes += FCarryBytes;
        return bytes;
    }

    // Milliseconds until the oldest taken block is due to have played, by the position last
    // answered; -1 when no block waits for that. With FLock held.
    int DoneDueLocked() const {
        std::uint64_t end = 0;
        if (!FQueue.NextEnd(end))
            return -1;
        return MillisUntilPlayed(end, PlayedBytes(FLedger.LastPosition()), FFrameBytes,
                                 FFormat.wf.nSamplesPerSec);
    }

    // Puts frames of the device's format into FStaging as 16-bit little-endian samples.
    void Stage(const BYTE* in, snd_pcm_uframes_t frames) {
        std::size_t samples = frames * FSamplesPerFrame;
        BYTE* out = FStaging.data();
        if (!FEightBit) {
            std::memcpy(out, in, samples * 2);
            return;
        }
        for (std::size_t i = 0; i < samples; ++i) {
            out[2 * i] = 0;
            out[2 * i + 1] = static_cast<BYTE>(in[i] ^ 0x80); // unsigned 8-bit to signed high byte
        }
    }

    // Hands ALSA up to `frames` frames of 16-bit samples, an underrun put right on the way;
    // answers how many it took: 0 when it had no room after all (the next wake-up tries again)
    // or the PCM cannot go on. With FLock held.
    snd_pcm_sframes_t WriteFramesLocked(const BYTE* bytes, snd_pcm_uframes_t frames) {
        for (;;) {
            const snd_pcm_sframes_t written = snd_pcm_writei(FPcm, bytes, frames);
            if (written >= 0)
                return written;
            if (!RecoverLocked(written))
                return 0;
        }
    }

    void Took(snd_pcm_sframes_t frames) {
        FLedger.TookReal(static_cast<std::uint64_t>(frames));
        if (frames > 0) {
            FRecoveries = 0;
            FStarved = false;
        }
    }

    // Whether the PCM is idle: open and playing (not paused), with every block done and no
    // padding due. With FLock held.
    bool IdleLocked() const {
        return FState == PcmState::Running && FPcm != nullptr && !FPaused && FQueue.Empty() &&
               FLedger.SilenceDue() == 0;
    }

    // ms until an idle PCM is due to rest, or -1 when it is not idle. With FLock held.
    int RestDueLocked() const {
        if (!IdleLocked())
            return -1;
        const auto left = FBusyUntil + kRestAfter - Clock::now();
        return static_cast<int>(
            std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    // Stops an idle PCM once it has been so for kRestAfter, and prepares a resting one again
    // once a block waits for it. With FLock held.
    void RestIfIdleLocked() {
        if (FState == PcmState::Resting) {
            if (!FQueue.AllTaken())
                BecomeLocked(snd_pcm_prepare(FPcm) == 0 ? PcmState::Running : PcmState::Failed);
            FBusyUntil = Clock::now();
            return;
        }
        if (!IdleLocked()) {
            FBusyUntil = Clock::now();
            return;
        }
        if (Clock::now() >= FBusyUntil + kRestAfter)
            BecomeLocked(PcmState::Resting);
    }

    void Run() {
        // Told apart from the program's own threads, and from the plugin's, in a debugger, top
        // or a bug report.
        pthread_setname_np(pthread_self(), "wavemix-out");
        QuietAlsa quiet; // all the writer does is ALSA's
        MakeThisThreadRealtime();
        std::unique_lock lock(FLock);
        bool alsaWoke = false;
        while (!FQuit) {
            if (FState == PcmState::Failed) {
                // What it held, and what waited for it, is not heard as written: a drop-out.
                if (!FQueue.Empty())
                    underruns.fetch_add(1, std::memory_order_relaxed);
                // One try at once, unless the PCM opened by the last one failed as well.
                const bool retry = Clock::now() >= FNextRescue;
                FNextRescue = Clock::now() + kReopenInterval;
                lock.unlock();
                ClosePcm();
                const bool reopened = retry && Reopen();
                lock.lock();
                if (!reopened)
                    BecomeLocked(PcmState::Lost);
                continue;
            }
            RestIfIdleLocked();
            std::uint64_t before = FLedger.Written();
            bool waitForRoom = false;
            if (FState == PcmState::Running && FPcm != nullptr) {
                // Paused, the PCM plays out what it holds, and those blocks are done as ever.
                if (!FPaused)
                    FeedLocked();
                SettleLocked();
                waitForRoom = FState == PcmState::Running && !FPaused &&
                              (!FQueue.AllTaken() || FLedger.SilenceDue() > 0);
                if (FQueue.AllTaken())
                    FStarved = true; // what follows is running dry, not falling behind
                if (FState != PcmState::Running)
                    continue; // closed and opened again, or lost, before any wait
            }
            // ALSA's descriptors can stay ready without room appearing; after such a wake-up,
            // wait a period on the wake-up descriptor alone instead of spinning.
            bool backOff = alsaWoke && FLedger.Written() == before;
            nfds_t count = 1;
            if (waitForRoom && !backOff) {
                int wanted = snd_pcm_poll_descriptors_count(FPcm);
                if (wanted > 0 && FFds.size() < 1 + static_cast<std::size_t>(wanted))
                    FFds.resize(1 + static_cast<std::size_t>(wanted)); // a PCM opened again
            }
            FFds[0] = {FWake, POLLIN, 0};
            if (waitForRoom && !backOff) {
                int n = snd_pcm_poll_descriptors(FPcm, &FFds[1],
                                                 static_cast<unsigned>(FFds.size() - 1));
                count += static_cast<nfds_t>(n > 0 ? n : 0);
            }
            // While blocks wait, a period at most passes without a look at ALSA's room.
            int timeout = waitForRoom ? static_cast<int>(kPeriodMicros / 1000) : -1;
            // And up to stop the PCM once it has had nothing to play for a while.
            if (int rest = RestDueLocked(); rest >= 0 && (timeout < 0 || rest < timeout))
                timeout = rest;
            // And the writer is up when the next block has played, to hand it back.
            if (int due = DoneDueLocked(); due >= 0) {
                // A server that stands still answers the same delay again: a period then.
                if (FLedger.LastPosition() == FDueSeenAt)
                    due = std::max(due, static_cast<int>(kPeriodMicros / 1000));
                FDueSeenAt = FLedger.LastPosition();
                if (timeout < 0 || due < timeout)
                    timeout = due;
            }
            lock.unlock();
            int ready = ::poll(FFds.data(), count, timeout);
            if (ready < 0 && errno != EINTR) {
                // A wait that fails at once would spin: a period passes instead.
                ::usleep(kPeriodMicros);
                ready = 0;
            }
            if (ready > 0 && (FFds[0].revents & POLLIN) != 0) {
                std::uint64_t value = 0;
                ssize_t ignored = ::read(FWake, &value, sizeof value);
                (void)ignored;
            }
            lock.lock();
            alsaWoke = false;
            if (ready > 0 && count > 1 && FPcm != nullptr && FState == PcmState::Running) {
                // Lets the plugin clear what woke us; the next feed finds out what room there is.
                unsigned short events = 0;
                snd_pcm_poll_descriptors_revents(FPcm, &FFds[1], static_cast<unsigned>(count - 1),
                                                 &events);
                alsaWoke = FFds[0].revents == 0;
            }
        }
    }

    snd_pcm_t* FPcm;
    const std::string FName; // the PCM, opened again by that name after a loss
    const PCMWAVEFORMAT FFormat;
    const DWORD FFrameBytes; // of the device's format
    snd_pcm_uframes_t FBufferFrames = 0;
    const bool FEightBit;
    const unsigned FSamplesPerFrame;
    BlockQueue FQueue;
    int FWake;
    std::vector<BYTE> FSilence;
    std::vector<BYTE> FStaging; // what ALSA is handed: a buffer's worth at most
    PiMutex FLock;
    std::vector<pollfd> FFds = std::vector<pollfd>(1); // the wake-up descriptor, then ALSA's
    PcmState FState = PcmState::Running;               // changed in BecomeLocked only
    // Apart from the PCM's state: the caller's pause, the writer's end, and whether what
    // follows is running dry on purpose or for want of blocks (an underrun then is no drop-out).
    bool FPaused = false;
    bool FQuit = false;
    bool FStarved = true;
    Clock::time_point FBusyUntil = Clock::now(); // the last time the PCM was not idle
    int FRecoveries = 0;
    BYTE FCarry[4] = {};
    DWORD FCarryBytes = 0;
    StreamLedger FLedger;
    std::uint64_t FQueueOrigin = 0; // the position at which the queue's count of bytes starts
    std::uint64_t FDueSeenAt = UINT64_MAX; // the position when the writer last waited for a block
    BufferFit FFit;
    Clock::time_point FNextReopen; // when lost: the earliest time a write tries again
    Clock::time_point FNextRescue; // the earliest time the writer tries again by itself
    std::thread FThread;
};

class AlsaDriver final : public Driver {
public:
    UINT Count() override {
        QuietAlsa quiet;
        std::lock_guard lock(configLock);
        return static_cast<UINT>(EndpointsLocked().size());
    }

    MMRESULT Caps(UINT device, WAVEOUTCAPS& caps) override {
        QuietAlsa quiet;
        std::lock_guard lock(configLock);
        const auto& list = EndpointsLocked();
        if (device >= list.size())
            return MMSYSERR_BADDEVICEID;
        SetProductName(caps, list[device].product.c_str());
        caps.wChannels = 2;
        caps.dwSupport = 0;
        return MMSYSERR_NOERROR;
    }

    // ALSA's plug layer converts any PCM format that passed the common checks.
    MMRESULT Query(UINT device, const PCMWAVEFORMAT&) override {
        QuietAlsa quiet;
        std::lock_guard lock(configLock);
        return device < EndpointsLocked().size() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
    }

    MMRESULT Open(UINT device, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<Device>& opened) override {
        QuietAlsa quiet;
        std::unique_lock lock(configLock);
        const auto& list = EndpointsLocked();
        if (device >= list.size())
            return MMSYSERR_BADDEVICEID;
        std::string name = list[device].pcm;
        lock.unlock();
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            return MMSYSERR_NOMEM;
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t buffer = 0;
        MMRESULT result = OpenPcm(name, format, BufferFit::kSmallest, pcm, buffer);
        if (result != MMSYSERR_NOERROR) {
            ::close(wake);
            return result;
        }
        opened = std::make_unique<AlsaDevice>(pcm, std::move(name), format, buffer, notify, wake);
        return MMSYSERR_NOERROR;
    }
};

} // namespace

std::shared_ptr<Driver> MakeAlsaDriver(const std::string&) {
    return std::make_shared<AlsaDriver>();
}

unsigned AlsaUnderruns() {
    return underruns.load(std::memory_order_relaxed);
}

} // namespace wavemix::waveout
