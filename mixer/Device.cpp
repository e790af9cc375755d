/*
 * Takes the output device for a session and gives it back. WaveMixActivate stores the session in
 * CurrentSession, from which the helpers read it, and in DeviceOwner, which keeps a second session
 * out while the first holds the device. Opening goes window, device, blocks, because the device
 * needs the window's handle and the headers are prepared against the open device; closing goes the
 * other way. A failure part way undoes the steps already taken and passes the error on.
 */
#include "mixer/Device.h"

#include "mixer/Init.h"
#include "mixer/MixMemory.h"
#include "mixer/Mixing.h"
#include "mixer/PlayPosition.h"
#include "platform/resources/Resources.h"
#include <wavemix/platform/messages/Messages.h>

#include <new>
#include <string>

namespace wavemix {

namespace {

OutputBlock* AllocBlock() {
    void* memory = MixGlobalAlloc(sizeof(OutputBlock), false);
    return memory != nullptr ? new (memory) OutputBlock : nullptr;
}

void ReleaseBlock(OutputBlock* block) {
    MixGlobalFree(block);
}

void DestroyCallbackWindow(MixSession* session) {
    DestroyWindow(session->CallbackWindow);
    session->CallbackWindow = nullptr;
}

} // namespace

void AllocOutputBlocks() {
    MixSession* session = CurrentSession;
    for (int i = 0; i < MAX_OUTPUT_BLOCKS; ++i) {
        OutputBlock* block = AllocBlock();
        if (block == nullptr) {
            // No header has been prepared yet, so the earlier blocks are released without
            // unpreparing. A failure at i = 3 frees blocks 2, 1 and 0.
            for (int j = i - 1; j >= 0; --j) {
                ReleaseBlock(OutputBlocks[j]);
                OutputBlocks[j] = nullptr;
            }
            RaiseMixError(MIX_MEMORY_MESSAGE);
        }
        OutputBlocks[i] = block;
        block->Header = WAVEHDR{};
        block->Header.lpData = reinterpret_cast<char*>(block->Data);
        block->Header.dwBufferLength = static_cast<DWORD>(session->BlockLength);
        block->Header.dwLoops = 0;
        block->Header.dwFlags = 0;
        block->Free = 1;
        block->StartPosition = 0;
        block->Owner = nullptr;
        block->Next = nullptr;
        block->SkipAfter = 0;
    }
    for (OutputBlock* block : OutputBlocks) {
        MMRESULT result = waveOutPrepareHeader(session->WaveOut, &block->Header, WAVEHDR_SIZE);
        if (result != MMSYSERR_NOERROR) {
            FreeOutputBlocks();
            RaiseMixError("Unable to prepare wave header #" + std::to_string(result));
        }
        // A block not yet written must look like one the device has finished with; waveOutWrite
        // clears the flag.
        block->Header.dwFlags |= WHDR_DONE;
    }
}

// Has to run while WaveOut is still open, since unpreparing takes its handle. Cleared slots are
// skipped, so a second call does nothing.
void FreeOutputBlocks() {
    MixSession* session = CurrentSession;
    for (OutputBlock*& block : OutputBlocks) {
        if (block == nullptr)
            continue;
        waveOutUnprepareHeader(session->WaveOut, &block->Header, WAVEHDR_SIZE);
        ReleaseBlock(block);
        block = nullptr;
    }
}

void OpenDevice() {
    MixSession* session = CurrentSession;
    if (session->WaveOut != nullptr)
        return;
    session->CallbackWindow = CreateWindowExA(0, CALLBACK_CLASS_NAME, "", WS_DISABLED, 0, 0, 0, 0,
                                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (session->CallbackWindow == nullptr)
        RaiseMixError("Failed to create callback window");

    HWAVEOUT device = nullptr;
    MMRESULT result =
        waveOutOpen(&device, static_cast<UINT>(session->DeviceId), &session->OutputFormat.wf,
                    reinterpret_cast<DWORD_PTR>(session->CallbackWindow), 0, CALLBACK_WINDOW);
    if ((result & 0xFFFF) != 0) {
        DestroyCallbackWindow(session);
        RaiseMixError("Failed to open waveform output device #" + std::to_string(result & 0xFFFF));
    }
    // Stored before the blocks are made: AllocOutputBlocks prepares the headers through
    // session->WaveOut.
    session->WaveOut = device;
    try {
        AllocOutputBlocks();
    } catch (...) {
        // AllocOutputBlocks has already released its blocks when it raises, so the device and the
        // window are what is left to undo.
        waveOutClose(session->WaveOut);
        session->WaveOut = nullptr;
        DestroyCallbackWindow(session);
        throw;
    }
}

void CloseDevice() {
    MixSession* session = CurrentSession;
    if (session->DeviceAllocated == 0 || session->WaveOut == nullptr)
        return;
    // The device owns queued headers until it hands them back. Without the reset, blocks would be
    // freed under it and waveOutClose would answer WAVERR_STILLPLAYING.
    ResetDevice();
    FlushDeviceQueue();
    FreeOutputBlocks();
    waveOutClose(session->WaveOut);
    session->WaveOut = nullptr;
    // The messages the reset posted go with the window, unhandled.
    DestroyCallbackWindow(session);
}

} // namespace wavemix

// Only the value 1 activates; 0 and 2 alike release. Activating again from the owning session
// changes nothing.
void WaveMixActivate(hMixSession handle, BYTE activate) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    if (activate == 1) {
        if (DeviceOwner != nullptr) {
            if (DeviceOwner == session)
                return;
            RaiseMixError("Resource is already allocated to a process");
        }
        DeviceOwner = session;
        sndPlaySoundA(nullptr, 0);
        try {
            OpenDevice();
        } catch (...) {
            // Without this a failed open would leave the device claimed, and later attempts by
            // other sessions would be refused.
            DeviceOwner = nullptr;
            throw;
        }
        session->DeviceAllocated = 1;
        // The fresh device's count 0 stands for the point where output last stopped.
        SetPlayPosition(session->MixPosition);
        while (MixBlock(TakeFreeBlock(), true)) {
        }
        return;
    }
    // For a session that does not hold the device this returns at once, and the owner's claim
    // below stays untouched.
    CloseDevice();
    session->DeviceAllocated = 0;
    if (DeviceOwner == session)
        DeviceOwner = nullptr;
}
