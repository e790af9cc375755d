// Claiming and releasing the output device, and every refusal of the claim.
#include "EngineFixture.h"

#include "mixer/PlayPosition.h"
#include "platform/heap/Heap.h"
#include "tests/support/Raised.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>

namespace {

// These tests claim and release the output device through WaveMixActivate and check that the
// global owner, the session's fields, the output blocks and the device agree afterwards. A claim
// opens the device, then allocates all the blocks, then prepares them, and a failure in any of
// these steps must undo the ones before it. A write refused after that leaves the claim standing.
// Channel queues and the mix position belong to the session and survive a release, which lets a
// later claim carry on from there.
class DeviceTest : public EngineTest {
protected:
    // Empty when the claim succeeds, so a retry can be checked with the same helper.
    std::string ActivateError() {
        return RaisedMessage([&] { WaveMixActivate(FHandle, 1); });
    }

    // The released state is spread over globals, the session and the device, and all of it has to
    // be cleared together. Channel queues are left out because a release keeps them.
    void ExpectReleased() {
        EXPECT_EQ(DeviceOwner, nullptr);
        EXPECT_EQ(Session()->DeviceAllocated, 0);
        EXPECT_EQ(Session()->WaveOut, nullptr);
        EXPECT_EQ(Session()->CallbackWindow, nullptr);
        for (OutputBlock* block : OutputBlocks)
            EXPECT_EQ(block, nullptr);
        EXPECT_FALSE(ManualDevice::IsOpen());
    }
};

TEST_F(DeviceTest, ClaimingOpensTheDeviceWithSixPreparedBlocksAndWritesNothing) {
    FHandle = WaveMixInit();
    // Counted after the session exists, so that the difference is what the claim alone allocates.
    const std::size_t globalBefore = GlobalLiveBlocks();
    WaveMixActivate(FHandle, 1);
    MixSession* s = Session();
    EXPECT_EQ(DeviceOwner, s);
    EXPECT_EQ(s->DeviceAllocated, 1);
    EXPECT_TRUE(IsWindow(s->CallbackWindow));
    EXPECT_EQ(ManualDevice::CallbackWindow(), s->CallbackWindow);
    EXPECT_TRUE(ManualDevice::IsOpen());
    PCMWAVEFORMAT format = ManualDevice::Format();
    // The unary plus passes a plain value: EXPECT_EQ takes references, which cannot bind to fields
    // of a packed structure. It also promotes the 16-bit fields to int, hence the literals without
    // a u below.
    EXPECT_EQ(+format.wf.nSamplesPerSec, 11025u);
    EXPECT_EQ(+format.wf.nChannels, 1);
    EXPECT_EQ(+format.wBitsPerSample, 8);
    EXPECT_EQ(GlobalLiveBlocks(), globalBefore + MAX_OUTPUT_BLOCKS);
    for (OutputBlock* block : OutputBlocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Header.lpData, reinterpret_cast<char*>(block->Data));
        EXPECT_EQ(block->Header.dwBufferLength, 2048u);
        EXPECT_EQ(block->Header.dwLoops, 0u);
        // The device has never seen these blocks, yet they carry the done flag and are marked
        // free, so the first mixing can take them like blocks that have finished playing.
        EXPECT_NE(block->Header.dwFlags & WHDR_DONE, 0u);
        EXPECT_EQ(block->Free, 1);
        EXPECT_EQ(block->StartPosition, 0);
    }
    ManualDevice::Counts counts = ManualDevice::CallCounts();
    EXPECT_EQ(counts.prepares, 6u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(GetPlayPosition(0), 0);
    EXPECT_EQ(GetPlayPosition(1), 0);

    // Claiming again changes nothing and writes nothing.
    HWND window = s->CallbackWindow;
    WaveMixActivate(FHandle, 1);
    EXPECT_EQ(s->CallbackWindow, window);
    EXPECT_EQ(ManualDevice::CallCounts().opens, 1u);
    EXPECT_EQ(ManualDevice::CallCounts().writes, 0u);

    // Releasing gives everything back.
    WaveMixActivate(FHandle, 0);
    // The window handle was saved earlier because the session's own field is null from here on.
    ExpectReleased();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GlobalLiveBlocks(), globalBefore);
    // One for each prepare. A wave header has to be unprepared before its memory is freed.
    EXPECT_EQ(ManualDevice::CallCounts().unprepares, 6u);
    EXPECT_EQ(ManualDevice::CallCounts().closes, 1u);
}

TEST_F(DeviceTest, ReleasingAnUnclaimedSessionTouchesNoDevice) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 0);
    WaveMixActivate(FHandle, 2); // anything but 1 releases
    ExpectReleased();
    ManualDevice::Counts counts = ManualDevice::CallCounts();
    // The counters are unsigned, so a sum of zero means that none of the three calls was made.
    EXPECT_EQ(counts.opens + counts.resets + counts.closes, 0u);
}

TEST_F(DeviceTest, AnInvalidHandleIsRefusedForClaimAndRelease) {
    FHandle = WaveMixInit();
    // A copy with the contents of the live session but another address. Its refusal shows that a
    // handle is not accepted for what it points to.
    MixSession fake = *Session();
    for (BYTE activate : {BYTE{0}, BYTE{1}}) {
        EXPECT_THROW(WaveMixActivate(nullptr, activate), EWaveMixError);
        EXPECT_THROW(WaveMixActivate(&fake, activate), EWaveMixError);
    }
    EXPECT_EQ(DeviceOwner, nullptr);
    EXPECT_EQ(ManualDevice::CallCounts().opens, 0u);
}

TEST_F(DeviceTest, AReleaseAndALaterClaimCarryOnWherePlayingStopped) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_ONE);
    std::vector<BYTE> samples = Noise(22050, 7);
    MixWave* wave = MakeWave(samples);
    Play(0, wave);
    PlayBytes(5512); // about half a second
    WaveMixActivate(FHandle, 0);
    ExpectReleased();
    // Mixing runs ahead of playing, so the release has to move MixPosition back to where the
    // device stopped. Otherwise sound that was mixed but never heard would be skipped.
    const LONG stopped = Session()->MixPosition;
    // At 11025 bytes per second a millisecond is about 11 bytes, which is the tolerance.
    EXPECT_NEAR(stopped, 5512, 11); // the clock tells the position to the millisecond
    ASSERT_NE(Session()->ChannelQueue[0], nullptr);

    ManualDevice::ClearPlayed();
    WaveMixActivate(FHandle, 1);
    // A newly opened device counts from zero, so the claim must carry the old position over for
    // the queued plays to keep their places.
    EXPECT_EQ(GetPlayPosition(1), stopped);
    // No new request was made: the claim itself mixes and writes blocks when a play is waiting.
    ASSERT_EQ(ManualDevice::Play(2048), 2048u);
    std::vector<BYTE> played = ManualDevice::Played();
    std::vector<BYTE> expected(samples.begin() + stopped, samples.begin() + stopped + 2048);
    EXPECT_EQ(played, expected);
    // The play ends and is reported as usual.
    for (int n = 0; n < 20; ++n)
        PlayBytes(2048);
    // Twenty blocks are 40960 bytes, well beyond the roughly 16500 that were left, and the wave is
    // reported once despite the interruption.
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, wave}}));
}

TEST_F(DeviceTest, APlayThatEndedBeforeTheReleaseIsReportedAfterTheNextClaim) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_ONE);
    MixWave* shortWave = MakeWave(Ramp(100));
    MixWave* longWave = MakeWave(Ramp(9000));
    Play(0, shortWave);
    Play(0, longWave);
    // The short play ends at 100, but its end is reported when a block comes back, and the first
    // block is 2048 bytes long.
    ManualDevice::Play(500); // past the short one, no block done yet
    WaveMixActivate(FHandle, 0);
    EXPECT_TRUE(Notices().empty());
    WaveMixActivate(FHandle, 1);
    PlayBytes(2048);
    // About 2548 bytes have been played by now. The long play lasts until 9100, so the short one
    // must be the only notice.
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, shortWave}}));
}

TEST_F(DeviceTest, ARefusedOpenLeavesTheSessionReleasedAndIsTriedAgain) {
    FHandle = WaveMixInit();
    // The refusal applies to one call, so the second claim below goes through. MMSYSERR_ALLOCATED
    // has the value 4, which is the number in the message.
    ManualDevice::Refuse(ManualDevice::Call::Open, MMSYSERR_ALLOCATED);
    EXPECT_EQ(ActivateError(), "Failed to open waveform output device #4");
    ExpectReleased();
    EXPECT_EQ(ActivateError(), "");
    EXPECT_EQ(ManualDevice::CallCounts().opens, 2u);
    EXPECT_EQ(DeviceOwner, Session());
}

TEST_F(DeviceTest, AFailedBlockAllocationGivesBackEverythingTaken) {
    FHandle = WaveMixInit();
    const std::size_t globalBefore = GlobalLiveBlocks();
    // Each round lets a later allocation fail, so the cleanup is tried with zero to five blocks
    // already made.
    for (std::size_t failing = 1; failing <= std::size_t{MAX_OUTPUT_BLOCKS}; ++failing) {
        SCOPED_TRACE(failing);
        HeapFailAllocation(failing);
        EXPECT_EQ(ActivateError(), "Unable to allocate memory for waveform data.  Try making more "
                                   "memory available by closing other applications.");
        HeapFailAllocation(0);
        ExpectReleased();
        EXPECT_EQ(GlobalLiveBlocks(), globalBefore);
        // Still zero after the last round: no block is prepared until all six have been allocated.
        EXPECT_EQ(ManualDevice::CallCounts().prepares, 0u);
    }
    // The device is opened before the blocks are allocated, so each of the six failed rounds had
    // to close it again.
    EXPECT_EQ(ManualDevice::CallCounts().closes, unsigned{MAX_OUTPUT_BLOCKS});
}

TEST_F(DeviceTest, AFailedPreparationUnpreparesAndFreesAllSixBlocks) {
    FHandle = WaveMixInit();
    const std::size_t globalBefore = GlobalLiveBlocks();
    // Three prepares succeed and the fourth is refused with MMSYSERR_INVALPARAM, whose value 11
    // appears in the message.
    ManualDevice::Refuse(ManualDevice::Call::Prepare, MMSYSERR_INVALPARAM, 3);
    EXPECT_EQ(ActivateError(), "Unable to prepare wave header #11");
    ExpectReleased();
    EXPECT_EQ(GlobalLiveBlocks(), globalBefore);
    EXPECT_EQ(ManualDevice::CallCounts().prepares, 4u);
    // All six are unprepared, including the refused one and the two never reached. Unpreparing a
    // header that was not prepared has no effect, so the cleanup need not know how far the claim
    // got.
    EXPECT_EQ(ManualDevice::CallCounts().unprepares, 6u);
    EXPECT_EQ(ManualDevice::CallCounts().closes, 1u);
}

TEST_F(DeviceTest, ARefusedFirstFillLeavesTheSessionClaimed) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 0, CHANNELS_ONE);
    Play(0, MakeWave(Ramp(20000)));
    // The unfinished play stays queued, which gives the next claim something to write at once.
    WaveMixActivate(FHandle, 0);
    ManualDevice::Refuse(ManualDevice::Call::Write, MMSYSERR_NOMEM);
    EXPECT_EQ(ActivateError(), "Failed to write block to device");
    // The error reaches the caller although the device is open and owned, so a failed activation
    // does not always mean a released session.
    EXPECT_EQ(DeviceOwner, Session());
    EXPECT_EQ(Session()->DeviceAllocated, 1);
    EXPECT_TRUE(ManualDevice::IsOpen());
    // The refused block must be neither queued nor marked busy, since the device will never hand
    // it back.
    EXPECT_EQ(DeviceQueueHead, nullptr);
    EXPECT_EQ(OutputBlocks[0]->Free, 1);
}

TEST_F(DeviceTest, AClaimWhileAnotherSessionHoldsTheDeviceIsRefused) {
    FHandle = WaveMixInit();
    MixSession other{};
    DeviceOwner = &other; // only one session can live, so the holder is made up
    EXPECT_EQ(ActivateError(), "Resource is already allocated to a process");
    // Cleared before the made-up session goes out of scope, as the global would otherwise point to
    // a dead object.
    DeviceOwner = nullptr;
    EXPECT_EQ(Session()->DeviceAllocated, 0);
    EXPECT_EQ(ManualDevice::CallCounts().opens, 0u);
}

} // namespace
