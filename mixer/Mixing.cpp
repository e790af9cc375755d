#include "mixer/Mixing.h"

#include "mixer/PlayPosition.h"
#include "mixer/SampleLoops.h"

#include <wavemix/platform/messages/Messages.h>

#include <cstdint>
#include <cstring>

namespace wavemix {

namespace {

// A consistency alarm: the device queue was about to loop back on itself.
void QueueAlarm() {
    MessageBeep(1);
}

std::int64_t Earlier(std::int64_t a, std::int64_t b) {
    return a < b ? a : b;
}

} // namespace

void MixSamples(BYTE* dest, const BYTE* const* sources, int sourceCount, WORD byteCount) {
    if (sourceCount == 1) {
        std::memmove(dest, sources[0], byteCount);
        return;
    }
    SumSamples(dest, sources, sourceCount, byteCount);
}

OutputBlock* TakeFreeBlock() {
    MixSession* session = CurrentSession;
    for (LONG i = 0; i < session->BlockCount && i < MAX_OUTPUT_BLOCKS; ++i) {
        OutputBlock* block = OutputBlocks[i];
        if (block == nullptr || block->Free != 1)
            continue;
        block->Free = 0;
        block->Header.dwBufferLength = static_cast<DWORD>(session->BlockLength);
        block->Header.lpData = reinterpret_cast<char*>(block->Data);
        block->Owner = DeviceOwner;
        block->SkipAfter = 0;
        return block;
    }
    return nullptr;
}

void MarkBlockFree(OutputBlock* block) {
    block->Free = 1;
}

void AppendBlock(OutputBlock* block) {
    if (block == DeviceQueueTail && block != nullptr) {
        QueueAlarm();
        block->Next = nullptr;
        return;
    }
    block->Next = nullptr;
    if (DeviceQueueHead == nullptr) {
        DeviceQueueHead = block;
        DeviceQueueTail = block;
    } else {
        DeviceQueueTail->Next = block;
        DeviceQueueTail = block;
    }
}

OutputBlock* UnlinkBlock(OutputBlock* block) {
    if (DeviceQueueHead == nullptr)
        return nullptr;
    if (block == DeviceQueueHead) {
        DeviceQueueHead = block->Next;
        if (DeviceQueueHead == nullptr)
            DeviceQueueTail = nullptr;
    } else {
        // At most every block is queued once; a longer walk means the queue has looped.
        OutputBlock* before = DeviceQueueHead;
        int steps = 0;
        while (before != nullptr && before->Next != block && steps <= MAX_OUTPUT_BLOCKS) {
            before = before->Next;
            ++steps;
        }
        if (before == nullptr || before->Next != block)
            return nullptr;
        before->Next = block->Next;
        if (block == DeviceQueueTail)
            DeviceQueueTail = before;
        if (before->Next == before) {
            QueueAlarm();
            before->Next = nullptr;
            DeviceQueueTail = before;
        }
    }
    block->Next = nullptr;
    return block;
}

void SkipUnwrittenStretch(LONG from) {
    MixSession* session = CurrentSession;
    const LONG lost = session->MixPosition - from;
    if (lost <= 0)
        return;
    // The device plays the block after the last one it got right after that one: once it has
    // played that block, the positions it plays move on by the stretch it never got.
    if (DeviceQueueTail != nullptr)
        DeviceQueueTail->SkipAfter += lost;
    else
        MovePositionOrigin(lost);
}

void FlushDeviceQueue() {
    while (DeviceQueueHead != nullptr) {
        OutputBlock* head = DeviceQueueHead;
        MarkBlockFree(head);
        UnlinkBlock(head);
    }
}

bool MixBlock(OutputBlock* block, bool write) {
    if (block == nullptr)
        return false;
    MixSession* session = CurrentSession;
    const std::int64_t mixPosition = session->MixPosition;

    // The sounding or next play of every channel: the first whose end lies beyond MixPosition.
    // Plays passed over stay queued until the device has played them (NotifyFinishedPlays).
    PlayNode* active[MIX_CHANNELS];
    int activeCount = 0;
    std::int64_t nextStart = POSITION_NEVER;
    for (PlayNode* slot : session->ChannelQueue) {
        if (slot == CHANNEL_CLOSED)
            continue;
        for (PlayNode* node = slot; node != nullptr; node = node->Next) {
            if (node->EndPosition > mixPosition) {
                active[activeCount++] = node;
                nextStart = Earlier(nextStart, node->StartPosition);
                break;
            }
        }
    }
    if (activeCount == 0) {
        if (write)
            MarkBlockFree(block);
        return false;
    }

    // The block is cut into runs at every start, end and wrap point, so within a run the
    // sources are fixed and each byte costs only the sum and its clamp.
    BYTE* dest = reinterpret_cast<BYTE*>(block->Header.lpData);
    std::int64_t remaining = session->BlockLength;
    std::int64_t pos = mixPosition;
    while (remaining > 0) {
        if (pos < nextStart) {
            std::int64_t n = Earlier(remaining, nextStart - pos);
            std::memset(dest, SILENCE, static_cast<std::size_t>(n));
            dest += n;
            pos += n;
            remaining -= n;
            continue;
        }
        std::int64_t runEnd = pos + remaining;
        const BYTE* sources[MIX_CHANNELS];
        int sourceCount = 0;
        for (int k = 0; k < activeCount; ++k) {
            const PlayNode* play = active[k];
            if (pos < play->StartPosition) {
                runEnd = Earlier(runEnd, play->StartPosition);
                continue;
            }
            runEnd = Earlier(runEnd, play->EndPosition);
            std::int64_t offset = pos - play->StartPosition;
            if (play->Request.Loops != 0) {
                offset %= play->Length;
                runEnd = Earlier(runEnd, pos + (play->Length - offset));
            }
            sources[sourceCount++] = play->Data + offset;
        }
        std::int64_t n = runEnd - pos;
        MixSamples(dest, sources, sourceCount, static_cast<WORD>(n));
        dest += n;
        pos += n;
        remaining -= n;

        // Plays that ended make way for the next play of their channel.
        nextStart = POSITION_NEVER;
        int k = 0;
        while (k < activeCount) {
            PlayNode* node = active[k];
            while (node != nullptr && pos >= node->EndPosition)
                node = node->Next;
            if (node == nullptr) {
                active[k] = active[--activeCount];
                continue;
            }
            active[k] = node;
            nextStart = Earlier(nextStart, node->StartPosition);
            ++k;
        }
    }

    block->StartPosition = session->MixPosition;
    session->MixPosition = static_cast<LONG>(static_cast<DWORD>(session->MixPosition) +
                                             static_cast<DWORD>(session->BlockLength));
    if (write) {
        AppendBlock(block);
        if (waveOutWrite(session->WaveOut, &block->Header, WAVEHDR_SIZE) != MMSYSERR_NOERROR) {
            MarkBlockFree(block);
            UnlinkBlock(block);
            SkipUnwrittenStretch(block->StartPosition);
            RaiseMixError("Failed to write block to device");
        }
    }
    return true;
}

} // namespace wavemix
