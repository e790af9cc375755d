#pragma once
// One mixer session as a component that a form's stored layout creates and configures.
// Constructing it creates the session; `Activated` claims the output device and `Channels`
// opens channels; destroying it closes the channels, releases the device and ends the session,
// in that order. Every mixer failure reaches the caller as the mixer's EWaveMixError.
//
// The mixer allows one session at a time, so a program holds at most one of these.
#include "mixer/component/NotifyControl.h"
#include "platform/forms/Component.h"
#include <wavemix/WaveMix.h>
#include <wavemix/platform/base/Types.h>

#include <string>

class TWaveMix : public TComponent {
public:
    // Raises the mixer's error when no session can be created (another one exists, no output
    // device, ...); nothing is left behind then.
    explicit TWaveMix(TComponent* AOwner);
    ~TWaveMix() override;

    // Loads a wave file into the session; the caller frees it with FreeWave before the
    // component goes.
    MixWave* OpenWave(const char* FileName);
    void FreeWave(MixWave* Wave);
    // Queues Wave on Channel; NotifyControl (may be nil) is told when the play has ended.
    void Play(LONG Channel, MixWave* Wave, TNotifyControl* NotifyControl, DWORD Flags, WORD Loops);

    // True while the session holds the output device. A failing claim keeps the old value. In
    // a designer no device is claimed or released; only the value changes.
    bool Activated() const { return FActiveFlag; }
    void SetActivated(bool Value);

    // Bit i open means channel i is open. 255 and 0 open or close every channel whatever the
    // old mask; any other change opens or closes only the channels whose bits change, from
    // channel 0 up; after a mixer error part-way the mask holds the channels changed before
    // it. Channels are opened and closed in a designer too.
    BYTE Channels() const { return FChannelMask; }
    void SetChannels(BYTE Value);

    // Activated (true or false) and Channels (0 to 255), applied in stored order.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TWaveMix"; }

private:
    MixPlayParams FParams{};
    hMixSession FSession = nullptr;
    bool FActiveFlag = false;
    BYTE FChannelMask = 0;
};
