#include "mixer/Pump.h"

#include "mixer/Mixing.h"
#include "mixer/PlayPosition.h"
#include <wavemix/platform/messages/Messages.h>

#include <cstdint>

namespace wavemix {

void NotifyFinishedPlays() {
    MixSession* session = CurrentSession;
    // Always the device's own count: a play is over only once its last byte has sounded.
    LONG played = GetPlayPosition(POSITION_FROM_DEVICE);
    for (int channel = 0; channel < MIX_CHANNELS; ++channel) {
        PlayNode*& first = session->ChannelQueue[channel];
        if (first == nullptr || first == CHANNEL_CLOSED)
            continue;
        while (first != nullptr && played >= first->EndPosition) {
            PlayNode* done = first;
            first = done->Next;
            if (done->Request.NotifyWindow != nullptr)
                PostMessageA(done->Request.NotifyWindow, MM_WOM_DONE, static_cast<WPARAM>(channel),
                             reinterpret_cast<LPARAM>(done->Wave));
            GiveBackNode(done);
        }
    }
}

void PumpBlocks() {
    // Without an owner there is nothing to pump, and the live session stays current.
    if (DeviceOwner == nullptr)
        return;
    CurrentSession = DeviceOwner;
    OutputBlock* block = DeviceQueueHead;
    while (block != nullptr) {
        if (WaveHeaderDone(&block->Header)) {
            // Played: a stretch skipped after it is behind the device now, for good.
            if (block->SkipAfter != 0) {
                MovePositionOrigin(block->SkipAfter);
                block->SkipAfter = 0;
            }
            UnlinkBlock(block);
            MarkBlockFree(block);
            block = DeviceQueueHead;
        } else {
            block = block->Next;
        }
    }
    NotifyFinishedPlays();
    while (MixBlock(TakeFreeBlock(), true)) {
    }
}

LRESULT CallbackWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        // The block named in the message is not needed: the pump looks at every queued block.
        PumpBlocks();
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

void RemixBlocks(LONG /*position*/, PlayNode* /*node*/) {
    MixSession* session = CurrentSession;
    // The device gives the blocks back before they are mixed again: while a block is queued the
    // device (and its thread) may be reading its bytes. The position that was playing carries
    // on as the device's new count 0, so the new blocks start where the old ones were cut.
    // They are mixed from there whatever position was asked for: from further on (a request
    // behind a play still sounding, a replaced queue whose wave waits for the mixed output)
    // would cut what plays meanwhile, from earlier on (a request behind a play that has ended
    // but is not yet reported) would play again what was heard; either puts the stream out of
    // step with the device.
    ResetDevice();
    FlushDeviceQueue();
    for (;;) {
        OutputBlock* block = TakeFreeBlock();
        if (block == nullptr)
            break;
        if (!MixBlock(block, false)) {
            MarkBlockFree(block);
            break;
        }
        AppendBlock(block);
    }
    waveOutPause(session->WaveOut);
    for (OutputBlock* block = DeviceQueueHead; block != nullptr;) {
        OutputBlock* next = block->Next;
        if (waveOutWrite(session->WaveOut, &block->Header, WAVEHDR_SIZE) != MMSYSERR_NOERROR) {
            // As with any refused write, the block's stretch is not heard; the blocks behind it
            // never reached the device and are mixed again by the next fill, so nothing more is
            // lost and the device queue holds only blocks the device has.
            const LONG refusedAt = block->StartPosition;
            while (block != nullptr) {
                OutputBlock* unwritten = block->Next;
                MarkBlockFree(block);
                UnlinkBlock(block);
                block = unwritten;
            }
            session->MixPosition = refusedAt + session->BlockLength;
            SkipUnwrittenStretch(refusedAt);
            // The blocks already written must not stay paused for good.
            waveOutRestart(session->WaveOut);
            RaiseMixError("Failed to write block to device");
        }
        block = next;
    }
    waveOutRestart(session->WaveOut);
}

namespace {

// Moves node, keeping its length, so that it starts no earlier than from.
void ShiftToFollow(PlayNode* node, LONG from) {
    if (node->StartPosition >= from)
        return;
    std::int64_t end = std::int64_t{node->EndPosition} + (std::int64_t{from} - node->StartPosition);
    node->StartPosition = from;
    node->EndPosition = end > POSITION_NEVER ? POSITION_NEVER : static_cast<LONG>(end);
}

} // namespace

void DelayNewPlay(LONG /*position*/, PlayNode* node) {
    MixSession* session = CurrentSession;
    if (node != nullptr) {
        std::int64_t delay = std::int64_t{session->MixPosition} - node->StartPosition;
        node->StartPosition = session->MixPosition;
        std::int64_t end = std::int64_t{node->EndPosition} + delay;
        node->EndPosition = end > POSITION_NEVER ? POSITION_NEVER : static_cast<LONG>(end);
        // Plays placed behind it on its channel follow it, so that none is cut by the one ahead.
        for (PlayNode* ahead = node; ahead->Next != nullptr; ahead = ahead->Next)
            ShiftToFollow(ahead->Next, ahead->EndPosition);
    }
    PumpBlocks();
}

void ResetIfIdle() {
    if (DeviceQueueHead != nullptr)
        return;
    for (PlayNode* slot : CurrentSession->ChannelQueue)
        if (slot != nullptr && slot != CHANNEL_CLOSED)
            return;
    SetPlayPosition(0);
}

} // namespace wavemix
