#include "mixer/Mixing.h"
#include "mixer/PlayPosition.h"
#include "mixer/Pump.h"
#include "platform/heap/Heap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool IsChannelNumber(LONG channel) {
    return channel >= 0 && channel < MIX_CHANNELS;
}

void OpenSlot(MixSession* session, int channel) {
    if (session->ChannelQueue[channel] != CHANNEL_CLOSED)
        return;
    session->ChannelQueue[channel] = nullptr;
    session->OpenChannelCount += 1;
}

// The least recently used open channel, by a walk that stops as soon as the current choice is
// open and empty; a closed channel 0 stays chosen unless an open one was used less recently.
LONG LeastUsedChannel(const MixSession* session) {
    LONG choice = 0;
    for (LONG i = 0; i < MIX_CHANNELS; ++i) {
        if (session->ChannelQueue[i] == CHANNEL_CLOSED)
            continue;
        if (session->ChannelQueue[choice] == nullptr)
            break;
        if (i != choice && session->ChannelLastUse[i] < session->ChannelLastUse[choice])
            choice = i;
    }
    return choice;
}

PlayNode* LastNode(PlayNode* first) {
    while (first->Next != nullptr)
        first = first->Next;
    return first;
}

void DropQueue(PlayNode* first) {
    while (first != nullptr) {
        PlayNode* next = first->Next;
        GiveBackNode(first);
        first = next;
    }
}

// The end of a play from its start, in 64 bits: a sum past the position range is a play that
// outlasts the stream and never ends.
LONG EndOf(const PlayNode* node) {
    if (node->Request.Loops == LOOPS_FOREVER || node->StartPosition == POSITION_NEVER)
        return POSITION_NEVER;
    std::int64_t end =
        std::int64_t{node->StartPosition} + (std::int64_t{node->Request.Loops} + 1) * node->Length;
    return end > POSITION_NEVER ? POSITION_NEVER : static_cast<LONG>(end);
}

// Pauses the idle device around the first fill, so the blocks written start together, and
// restarts it even when the fill fails.
void FillFreeBlocks(MixSession* session) {
    const bool paused = DeviceQueueHead == nullptr;
    if (paused)
        waveOutPause(session->WaveOut);
    try {
        while (MixBlock(TakeFreeBlock(), true)) {
        }
    } catch (...) {
        if (paused)
            waveOutRestart(session->WaveOut);
        throw;
    }
    if (paused)
        waveOutRestart(session->WaveOut);
}

} // namespace

void WaveMixOpenChannel(hMixSession handle, LONG channel, LONG mode) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    if (mode > CHANNELS_FIRST)
        RaiseMixError("Invalid Flags");
    if (mode == CHANNELS_ONE && !IsChannelNumber(channel))
        RaiseMixError("Invalid channel number");
    if (mode == CHANNELS_FIRST && (channel < 1 || channel > MIX_CHANNELS))
        RaiseMixError("Invalid number of channels");
    switch (mode) {
    case CHANNELS_ONE:
        if (session->ChannelQueue[channel] != CHANNEL_CLOSED)
            RaiseMixError("The channel has already been opened");
        OpenSlot(session, channel);
        break;
    case CHANNELS_EVERY:
        for (int i = MIX_CHANNELS - 1; i >= 0; --i)
            OpenSlot(session, i);
        break;
    case CHANNELS_FIRST:
        for (int i = channel - 1; i >= 0; --i)
            OpenSlot(session, i);
        break;
    default:
        RaiseMixError("Invalid flag");
    }
}

void WaveMixFlushChannel(hMixSession handle, LONG channel, LONG flags) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    int first = 0;
    int last = MIX_CHANNELS - 1;
    if ((flags & FLUSH_ALL_CHANNELS) == 0) {
        if (!IsChannelNumber(channel))
            RaiseMixError("Invalid channel number");
        if (session->ChannelQueue[channel] == CHANNEL_CLOSED)
            RaiseMixError("The specified channel was not open");
        first = last = channel;
    }
    bool dropped = false;
    for (int c = first; c <= last; ++c) {
        PlayNode* queue = session->ChannelQueue[c];
        if (queue == CHANNEL_CLOSED)
            continue;
        session->ChannelQueue[c] = nullptr;
        dropped = dropped || queue != nullptr;
        DropQueue(queue);
    }
    if (dropped && (flags & FLUSH_KEEP_MIXED) == 0 && session->DeviceAllocated == 1)
        session->RemixProc(GetPlayPosition(session->TrustDevicePosition), nullptr);
}

void WaveMixCloseChannel(hMixSession handle, LONG channel, LONG flags) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    WaveMixFlushChannel(handle, channel, flags | FLUSH_KEEP_MIXED);
    int first = 0;
    int last = MIX_CHANNELS - 1;
    if ((flags & FLUSH_ALL_CHANNELS) == 0)
        first = last = channel;
    for (int c = first; c <= last; ++c) {
        if (session->ChannelQueue[c] == CHANNEL_CLOSED)
            continue;
        session->ChannelQueue[c] = CHANNEL_CLOSED;
        session->OpenChannelCount -= 1;
    }
}

void WaveMixPlay(MixPlayParams* params) {
    if (params == nullptr)
        RaiseMixError("nil parameters pointer passed to WaveMixPlay");
    MixSession* session = ValidateSession(params->Session);
    CurrentSession = session;
    if (params->Wave == nullptr)
        RaiseMixError("nil wave pointer passed to WaveMixPlay!");
    ValidateWave(params->Wave);
    if (session->DeviceAllocated == 0)
        RaiseMixError("Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)");
    if (session->OpenChannelCount == 0)
        RaiseMixError("You must open a channel before you can play a wave");

    const DWORD flags = params->Flags & 0xFF;
    LONG channel;
    if ((flags & PLAY_LEASTUSEDCHANNEL) != 0) {
        channel = LeastUsedChannel(session);
        params->Channel = channel;
    } else {
        channel = params->Channel;
        // Refused before anything changes: the number indexes the session's arrays.
        if (!IsChannelNumber(channel))
            RaiseMixError("Invalid channel number");
    }
    session->PlayStamp += 1;
    session->ChannelLastUse[channel] = session->PlayStamp;
    if (session->ChannelQueue[channel] == CHANNEL_CLOSED)
        RaiseMixError("The specified channel was not open");
    PlayNode* node = TakeNode();
    if (node == nullptr)
        RaiseMixError("Not enough memory");

    std::memcpy(&node->Request, params, sizeof(MixPlayParams));
    node->Request.Channel = channel;
    node->Wave = params->Wave;
    node->Length = static_cast<LONG>(params->Wave->Header.dwBufferLength);
    node->Data = reinterpret_cast<BYTE*>(params->Wave->Header.lpData);

    if (session->HeldRequests == nullptr) {
        node->Next = node;
    } else {
        node->Next = session->HeldRequests->Next;
        session->HeldRequests->Next = node;
    }
    session->HeldRequests = node;
    if ((flags & PLAY_HOLD) != 0)
        return;

    ResetIfIdle();
    const LONG now = GetPlayPosition(session->TrustDevicePosition);

    // The remix serves the last placed request that needs one and is still queued. Handing it a
    // later request that needs none would move that one back into the play ahead of it, or mix
    // again from a position beyond the mixed output, skipping stream that was never heard; one
    // dropped by a later replace on its channel needs nothing any more. Kept per channel, with
    // the order of placing, so that a replace forgets only its own channel's candidate.
    PlayNode* remixFor[MIX_CHANNELS] = {};
    int remixOrder[MIX_CHANNELS] = {};
    int placed = 0;
    while (session->HeldRequests != nullptr) {
        PlayNode* held = session->HeldRequests->Next;
        if (held == session->HeldRequests)
            session->HeldRequests = nullptr;
        else
            session->HeldRequests->Next = held->Next;
        held->Next = nullptr;

        const LONG c = held->Request.Channel;
        PlayNode*& queue = session->ChannelQueue[c];
        if (queue == CHANNEL_CLOSED) {
            // Its channel was closed while the request was held: it can no longer be placed.
            GiveBackNode(held);
            continue;
        }
        const DWORD heldFlags = held->Request.Flags & 0xFF;
        const bool atOnce = (heldFlags & PLAY_ATONCE) != 0;
        if ((heldFlags & PLAY_REPLACEQUEUE) != 0) {
            DropQueue(queue);
            queue = held;
            remixFor[c] = nullptr;
            held->StartPosition = atOnce ? now : session->MixPosition;
            if (DeviceQueueHead != nullptr)
                remixFor[c] = held;
        } else {
            if (queue != nullptr) {
                PlayNode* tail = LastNode(queue);
                tail->Next = held;
                // A play that has ended stays queued until its block has played; starting at
                // its end would put what the device already played on it a second time.
                held->StartPosition =
                    std::max(atOnce ? now : session->MixPosition, tail->EndPosition);
            } else {
                queue = held;
                held->StartPosition = atOnce ? now : session->MixPosition;
            }
            if (held->StartPosition < session->MixPosition)
                remixFor[c] = held;
        }
        held->EndPosition = EndOf(held);
        if (remixFor[c] == held)
            remixOrder[c] = ++placed;
    }

    PlayNode* remixNode = nullptr;
    int remixLatest = 0;
    for (int k = 0; k < MIX_CHANNELS; ++k) {
        if (remixFor[k] != nullptr && remixOrder[k] > remixLatest) {
            remixNode = remixFor[k];
            remixLatest = remixOrder[k];
        }
    }
    if (remixNode != nullptr) {
        session->RemixProc(remixNode->StartPosition, remixNode);
        return;
    }
    FillFreeBlocks(session);
}

void WaveMixCloseSession(hMixSession handle) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    WaveMixActivate(handle, 0);
    WaveMixCloseChannel(handle, 0, FLUSH_ALL_CHANNELS);
    // Waves the caller left loaded would be lost for good with the session: they go with it.
    for (MixWave* wave : LoadedWaves)
        FreeWaveMemory(wave);
    LoadedWaves.clear();
    std::memset(static_cast<void*>(session), 0, sizeof(MixSession));
    CurrentSession = nullptr;
    SessionThread = std::thread::id{};
    LocalFree(session);
}
