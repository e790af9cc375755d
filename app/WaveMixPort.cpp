/*
 * Passes the flow's sound requests to the mixer component, looking the component up again on every
 * call.
 */
#include "app/WaveMixPort.h"

#include "mixer/component/TWaveMix.h"

namespace {
// A window that is already there, named as the receiver of a finish notice.
class WindowControl : public TNotifyControl {
public:
    explicit WindowControl(HWND window) : FWindow(window) {}
    HWND Handle() override { return FWindow; }

private:
    HWND FWindow;
};
} // namespace

// Keeps a reference to the caller's pointer, so a component assigned later is seen; that pointer
// must outlive the port.
WaveMixPort::WaveMixPort(TWaveMix* const& component) : FComponent(component) {}

TWaveMix& WaveMixPort::Component() const {
    if (FComponent == nullptr)
        throw Exception("The window has no mixer component");
    return *FComponent;
}

MixWave* WaveMixPort::OpenWave(const std::string& fileName) {
    return Component().OpenWave(fileName.c_str());
}

void WaveMixPort::Play(LONG channel, MixWave* wave, HWND notify, DWORD flags, WORD loops) {
    TWaveMix& component = Component();
    if (notify == nullptr) {
        component.Play(channel, wave, nullptr, flags, loops);
    } else {
        // Play takes a control rather than a bare handle, so the handle is wrapped for this call
        // only.
        WindowControl control(notify);
        component.Play(channel, wave, &control, flags, loops);
    }
}

void WaveMixPort::FreeWave(MixWave* wave) {
    Component().FreeWave(wave);
}
