#include "mixer/component/TWaveMix.h"

#include "mixer/component/ChannelMask.h"
#include "platform/forms/LayoutError.h"

#include <cstdint>
#include <exception>

namespace {
// The size every request of this component announces: that of the request's original 32-bit
// layout. WaveMixPlay does not examine it, so it stays the same on every platform.
constexpr WORD kPlayParamsSize = 24;
} // namespace

TWaveMix::TWaveMix(TComponent* AOwner) : TComponent(AOwner) {
    // A failure here leaves no session behind: the mixer creates none when it raises, and the
    // base class leaves the owner's list as the exception unwinds it.
    FSession = WaveMixInit();
    if (FSession == nullptr)
        throw EWaveMixError("Initialization failed (WaveMixInit)");
    FParams.Size = kPlayParamsSize;
    FParams.Session = FSession;
}

TWaveMix::~TWaveMix() {
    // A destructor cannot pass an error on. Each step runs even when the one before failed, so
    // the session is always ended: a session left open would refuse every later one.
    try {
        SetChannels(0);
    } catch (const std::exception&) {
    }
    try {
        SetActivated(false);
    } catch (const std::exception&) {
    }
    if (FSession != nullptr) {
        try {
            WaveMixCloseSession(FSession);
        } catch (const std::exception&) {
        }
        FSession = nullptr;
    }
}

MixWave* TWaveMix::OpenWave(const char* FileName) {
    return WaveMixOpenWave(FSession, FileName, nullptr, OPENWAVE_FILE);
}

void TWaveMix::FreeWave(MixWave* Wave) {
    WaveMixFreeWave(FSession, Wave);
}

void TWaveMix::Play(LONG Channel, MixWave* Wave, TNotifyControl* NotifyControl, DWORD Flags,
                    WORD Loops) {
    FParams.Channel = Channel;
    FParams.Wave = Wave;
    FParams.NotifyWindow = NotifyControl != nullptr ? NotifyControl->Handle() : nullptr;
    FParams.Flags = Flags;
    FParams.Loops = Loops;
    // The mixer copies the request, so FParams is free for the next call once this returns.
    WaveMixPlay(&FParams);
}

void TWaveMix::SetActivated(bool Value) {
    if (Value == FActiveFlag)
        return;
    if (!Designing())
        WaveMixActivate(FSession, Value ? 1 : 0);
    FActiveFlag = Value;
}

void TWaveMix::SetChannels(BYTE Value) {
    if (Value == FChannelMask)
        return;
    if (Value == 255) {
        WaveMixOpenChannel(FSession, 0, CHANNELS_EVERY);
    } else if (Value == 0) {
        WaveMixCloseChannel(FSession, 0, FLUSH_ALL_CHANNELS);
    } else {
        // The mask follows every channel as it changes, so that after an error part-way it
        // still tells which channels are open, and setting the wanted mask again goes on
        // from there instead of failing on a channel that is already open.
        for (int i = 0; i < MIX_CHANNELS; ++i) {
            const BYTE bit = static_cast<BYTE>(1u << i);
            if ((Value & bit) == (FChannelMask & bit))
                continue;
            if ((Value & bit) != 0) {
                WaveMixOpenChannel(FSession, i, CHANNELS_ONE);
                FChannelMask = static_cast<BYTE>(FChannelMask | bit);
            } else {
                WaveMixCloseChannel(FSession, i, 0);
                FChannelMask = static_cast<BYTE>(FChannelMask & ~bit);
            }
        }
    }
    FChannelMask = Value;
}

void TWaveMix::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Activated") {
        SetActivated(value.AsBoolean(name));
    } else if (name == "Channels") {
        SetChannels(ChannelMaskFromLayout(value));
    } else {
        TComponent::SetProperty(name, value);
    }
}
