#include "tests/support/EngineDriver.h"

#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/MixerCalls.h"
#include <wavemix/platform/messages/Messages.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace {

// A RefuseWrite operation only arms the refusal. The error comes out of whichever later call makes
// that write, so plays, flushes, activations and the loop all have to allow for it.
constexpr const char* WriteRefused = "Failed to write block to device";

// Notices received, and those naming no channel.
long NoticeCount = 0;
long BadNotices = 0;

LRESULT CountNotice(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        ++NoticeCount;
        // WPARAM is unsigned, so a negative channel arrives as a huge value and is caught by this
        // one comparison.
        if (first >= MIX_CHANNELS)
            ++BadNotices;
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

// Runs call; answers what it raised unless that is one of the allowed messages.
template <class Call> std::string Expect(Call call, std::initializer_list<const char*> allowed) {
    // The list permits errors without demanding one: a call that raises nothing passes too.
    // Exceptions of other types go on to the caller.
    try {
        call();
    } catch (const EWaveMixError& e) {
        for (const char* known : allowed)
            if (e.Message() == known)
                return {};
        return "raised \"" + e.Message() + "\"";
    }
    return {};
}

// Dispatches what is queued, as the thread's loop would between calls; a refused write may
// leave messages behind.
std::string RunTheLoop() {
    // A refused write throws out of the dispatch, and the next round carries on with what is still
    // queued. The rounds are bounded, and messages remaining after the sixteenth are not reported
    // as a failure.
    for (int round = 0; round < 16; ++round) {
        try {
            if (DispatchPendingMessages() == 0)
                return {};
        } catch (const EWaveMixError& e) {
            if (e.Message() != WriteRefused)
                return "the loop raised \"" + e.Message() + "\"";
        }
    }
    return {};
}

} // namespace

// Wave and image numbers are printed as given, before they are reduced to the count held: with
// four waves, "free wave 9" frees slot 1.
std::string EngineOp::Describe() const {
    std::ostringstream what;
    switch (kind) {
    case Kind::Play:
        what << "play wave " << wave << " on channel " << channel << " flags " << flags << " loops "
             << loops << (notify ? " with notices" : "");
        break;
    case Kind::DevicePlays:
        what << "the device plays " << bytes << " bytes" << (pump ? ", then the loop runs" : "");
        break;
    case Kind::Flush:
        what << "flush channel " << channel << " flags " << flags;
        break;
    case Kind::CloseChannel:
        what << "close channel " << channel << " flags " << flags;
        break;
    case Kind::OpenChannel:
        what << "open channel " << channel << " mode " << flags;
        break;
    case Kind::Activate:
        what << (claim ? "claim the device" : "release the device");
        break;
    case Kind::LoadWave:
        what << "load " << (broken ? "broken " : "") << "image " << image;
        break;
    case Kind::FreeWave:
        what << "free wave " << wave;
        break;
    case Kind::SwapWave:
        what << "free or load again wave " << wave;
        break;
    case Kind::RefuseWrite:
        what << "the device refuses its write after " << after << " more";
        break;
    case Kind::RunLoop:
        what << "the loop runs";
        break;
    case Kind::NewSession:
        what << "close the session and open another, " << outputChannels << " output channels";
        break;
    }
    return what.str();
}

// Blocks live at this moment are expected to be live after Close as well, so a session meant for
// Adopt must be created after the driver. One made earlier would be counted in the baseline and
// then be missed once it is closed.
EngineDriver::EngineDriver(std::vector<std::vector<char>> images,
                           std::vector<std::vector<char>> broken)
    : FImages(std::move(images)), FBroken(std::move(broken)), FBaseline(HeapLiveBlocks()) {
    // The class is registered once per process, however many drivers are made. If that fails
    // FNotify stays null, and plays that ask for notices pass a null window.
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CountNotice;
        windowClass.lpszClassName = "EngineDriverNotices";
        return RegisterClassA(&windowClass) != 0;
    }();
    if (registered)
        FNotify = CreateWindowExA(0, "EngineDriverNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    // The counts outlive a driver, so each new one starts them afresh; two drivers alive together
    // would share them.
    NoticeCount = 0;
    BadNotices = 0;
}

EngineDriver::~EngineDriver() {
    // Closing comes before the window goes, so that notices still queued reach it while Close runs
    // the loop.
    Close();
    if (FNotify != nullptr)
        DestroyWindow(FNotify);
    RunTheLoop();
}

long EngineDriver::Notified() const {
    return NoticeCount;
}

// Leaves FWaveImages to the caller, who must append the matching image number or the two lists
// fall out of step.
void EngineDriver::Hold(MixWave* wave) {
    FWaves.push_back(wave);
    FLive.insert(wave);
}

// The driver takes the session over: Close frees the waves and closes it. Starting from empty
// lists, slot i holds image i.
void EngineDriver::Adopt(hMixSession session) {
    FHandle = session;
    for (unsigned i = 0; i < FImages.size(); ++i) {
        Hold(OpenMemoryWave(FHandle, FImages[i]));
        FWaveImages.push_back(i);
    }
}

std::string EngineDriver::Close() {
    if (FHandle != nullptr) {
        // Waves go first, since freeing one needs the session's handle. Slots that SwapWave
        // emptied hold null and are passed over.
        for (MixWave* wave : FWaves)
            if (wave != nullptr)
                WaveMixFreeWave(FHandle, wave);
        FWaves.clear();
        FWaveImages.clear();
        FLive.clear();
        WaveMixCloseSession(FHandle);
        FHandle = nullptr;
        FSessionRemade = true;
    }
    // Runs with or without a session, and before the counts are read, so that messages left by the
    // closing are handled first. An error from the loop is reported only if the heap and the mixer
    // show nothing.
    std::string left = RunTheLoop();
    if (HeapLiveBlocks() != FBaseline)
        return std::to_string(HeapLiveBlocks() - FBaseline) + " heap blocks outlived the session";
    if (std::vector<std::string> e = MixerIdleErrors(); !e.empty())
        return "closing left " + e.front();
    return left;
}

// Idle means an empty device queue and no channel with anything to play; closed channels count as
// empty, and a missing session counts as not idle. Step must ask this before the operation,
// because a play from idle may set MixPosition anew.
bool EngineDriver::IsIdle() const {
    if (CurrentSession == nullptr || DeviceQueueHead != nullptr)
        return false;
    for (PlayNode* slot : CurrentSession->ChannelQueue)
        if (slot != nullptr && slot != CHANNEL_CLOSED)
            return false;
    return true;
}

std::string EngineDriver::Step(const EngineOp& op) {
    const LONG before = CurrentSession != nullptr ? CurrentSession->MixPosition : 0;
    const unsigned resets = ManualDevice::CallCounts().resets;
    const bool idle = IsIdle();
    FPlayed = false;
    std::string failure;
    // Expect already turns unlisted errors into text. This catches those from calls made outside
    // it, such as opening a session or freeing a wave.
    try {
        failure = Apply(op);
    } catch (const EWaveMixError& e) {
        failure = "unexpected \"" + e.Message() + "\"";
    }
    if (!failure.empty())
        return op.Describe() + ": " + failure;
    return Checks(op, before, resets, idle);
}

std::string EngineDriver::Checks(const EngineOp& op, LONG before, unsigned resets, bool idle) {
    // Taken and cleared before any check can return, so a new session excuses a single round of
    // checks. Close sets the flag too, even when it is called between steps.
    const bool remade = FSessionRemade;
    FSessionRemade = false;
    if (std::string state = DescribeMixerState(&FLive); !state.empty())
        return op.Describe() + " broke the records:\n" + state;
    if (BadNotices != 0)
        return op.Describe() + ": a notice named a channel outside 0 to 7";
    // A new session or a play from idle begins a new stream, which cannot be compared with the one
    // followed so far.
    if (std::vector<std::string> e = FInStep.Check(remade || (idle && FPlayed)); !e.empty())
        return op.Describe() + ": " + e.front();
    if (CurrentSession == nullptr || remade)
        return {};
    const LONG after = CurrentSession->MixPosition;
    const bool reset = ManualDevice::CallCounts().resets != resets;
    // After a reset or a restart from idle the old position says nothing about the new one, so
    // both comparisons below are left out.
    if (reset || (idle && FPlayed))
        return {};
    if (after < before)
        return op.Describe() + ": MixPosition moved back from " + std::to_string(before) + " to " +
               std::to_string(after);
    // With blocks of 1024, moving from 2048 to 4096 passes, while moving from 2048 to 3000 leaves
    // a remainder of 952 and fails. Standing still passes as well.
    if ((after - before) % CurrentSession->BlockLength != 0)
        return op.Describe() + ": MixPosition moved by " + std::to_string(after - before) +
               ", not whole blocks of " + std::to_string(CurrentSession->BlockLength);
    return {};
}

std::string EngineDriver::Apply(const EngineOp& op) {
    using Kind = EngineOp::Kind;
    // Handled ahead of the handle test, because it is the one operation that can work without a
    // session.
    if (op.kind == Kind::NewSession)
        return NewSession(op);
    if (FHandle == nullptr)
        return "no session";
    switch (op.kind) {
    case Kind::Play:
        return Play(op);
    case Kind::DevicePlays:
        // Without pump, whatever the device posts stays queued, and the following operations meet
        // the mixer with those messages undelivered.
        ManualDevice::Play(op.bytes);
        return op.pump ? RunTheLoop() : std::string();
    case Kind::Flush:
        return Expect([&] { WaveMixFlushChannel(FHandle, op.channel, op.flags); },
                      {"The specified channel was not open", WriteRefused});
    case Kind::CloseChannel:
        // Unlike a flush, closing a channel may not raise a refused write; that would fail the
        // step.
        return Expect([&] { WaveMixCloseChannel(FHandle, op.channel, op.flags); },
                      {"The specified channel was not open"});
    case Kind::OpenChannel: {
        // Only a channel number or count outside what the mode takes may be refused as such.
        const bool valid = op.flags == CHANNELS_FIRST
                               ? op.channel >= 1 && op.channel <= MIX_CHANNELS
                               : op.channel >= 0 && op.channel < MIX_CHANNELS;
        // With CHANNELS_FIRST the number is a count, so 8 is valid and 0 is not; otherwise it is
        // an index, where 0 is valid and 8 is not. An invalid request may be refused below but
        // does not have to be.
        if (valid)
            return Expect([&] { WaveMixOpenChannel(FHandle, op.channel, op.flags); },
                          {"The channel has already been opened"});
        return Expect([&] { WaveMixOpenChannel(FHandle, op.channel, op.flags); },
                      {"The channel has already been opened", "Invalid channel number",
                       "Invalid number of channels"});
    }
    case Kind::Activate:
        return Expect([&] { WaveMixActivate(FHandle, op.claim ? 1 : 0); }, {WriteRefused});
    case Kind::LoadWave:
        return Load(op);
    case Kind::FreeWave: {
        if (FWaves.empty())
            return {};
        const std::size_t i = op.wave % FWaves.size();
        MixWave* wave = FWaves[i];
        // Both lists lose the same index, so the later slots move down together and keep their
        // images.
        FWaves.erase(FWaves.begin() + static_cast<long>(i));
        FWaveImages.erase(FWaveImages.begin() + static_cast<long>(i));
        if (wave != nullptr) {
            // The pointer leaves FLive before the wave is freed, so the record checks are never
            // given a freed wave as a live one.
            FLive.erase(wave);
            WaveMixFreeWave(FHandle, wave);
        }
        return {};
    }
    case Kind::SwapWave: {
        if (FWaves.empty())
            return {};
        const std::size_t i = op.wave % FWaves.size();
        // Toggles the slot and leaves FWaveImages untouched, which is how the next swap knows what
        // image to load. The slot keeps its index either way.
        if (FWaves[i] != nullptr) {
            FLive.erase(FWaves[i]);
            WaveMixFreeWave(FHandle, FWaves[i]);
            FWaves[i] = nullptr;
        } else {
            FWaves[i] = OpenMemoryWave(FHandle, FImages[FWaveImages[i]]);
            FLive.insert(FWaves[i]);
        }
        return {};
    }
    case Kind::RefuseWrite:
        ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM, op.after, 1);
        return {};
    case Kind::RunLoop:
    case Kind::NewSession:
        break;
    }
    return RunTheLoop();
}

std::string EngineDriver::Play(const EngineOp& op) {
    if (FWaves.empty())
        return {};
    MixWave* wave = FWaves[op.wave % FWaves.size()];
    MixPlayParams params = PlayRequest(FHandle, op.channel, wave, static_cast<DWORD>(op.flags),
                                       op.loops, op.notify ? FNotify : nullptr);
    // Marks an attempt, not a success: from idle, Checks then skips the position comparison even
    // if the mixer refused the play.
    FPlayed = wave != nullptr;
    // A slot emptied by SwapWave is played as a null wave, and only then is the complaint about a
    // nil pointer allowed.
    if (wave == nullptr)
        return Expect([&] { WaveMixPlay(&params); },
                      {"Not enough memory", "The specified channel was not open",
                       "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)",
                       "You must open a channel before you can play a wave",
                       "nil wave pointer passed to WaveMixPlay!", WriteRefused});
    return Expect([&] { WaveMixPlay(&params); },
                  {"Not enough memory", "The specified channel was not open",
                   "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)",
                   "You must open a channel before you can play a wave", WriteRefused});
}

std::string EngineDriver::Load(const EngineOp& op) {
    const std::vector<std::vector<char>>& from = op.broken ? FBroken : FImages;
    if (from.empty())
        return {};
    const unsigned i = static_cast<unsigned>(op.image % from.size());
    // The outcome has to match the kind of image: a broken one must raise EWaveMixError and a good
    // one must not. Only good waves enter the lists.
    try {
        MixWave* wave = OpenMemoryWave(FHandle, from[i]);
        if (op.broken)
            return "a broken image loaded";
        Hold(wave);
        FWaveImages.push_back(i);
    } catch (const EWaveMixError& e) {
        if (!op.broken)
            return "a good image failed: \"" + e.Message() + "\"";
    }
    return {};
}

std::string EngineDriver::NewSession(const EngineOp& op) {
    // A session that does not close cleanly ends the operation here, with no new one opened.
    if (FHandle != nullptr)
        if (std::string left = Close(); !left.empty())
            return left;
    // The settings have to be on disk before WaveMixConfigInit for the new session to start with
    // them. Without WINDIR they are not written.
    if (const char* folder = std::getenv("WINDIR"))
        std::ofstream(std::filesystem::path(folder) / "WAVEMIX.INI",
                      std::ios::binary | std::ios::trunc)
            << op.settings;
    MixConfig config{10, MIXCONFIG_USE_CHANNELS, op.outputChannels, 0};
    FHandle = WaveMixConfigInit(&config);
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, MIX_CHANNELS, CHANNELS_FIRST);
    // Close has set this already when there was a session to replace; this covers the case where
    // there was none. The new session starts without waves until LoadWave brings some in.
    FSessionRemade = true;
    return {};
}
