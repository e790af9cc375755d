/*
 * Joins the clocked device to a sink that does nothing, so blocks finish on time without output.
 */
#include "platform/waveout/simple/NullBackend.h"

#include "platform/waveout/simple/ClockedDevice.h"

namespace wavemix::waveout {

namespace {

class Discard final : public PlaySink {
public:
    void Played(const BYTE*, DWORD) override {}
};

class NullDriver final : public ClockedDriver {
public:
    NullDriver() : ClockedDriver("Null Output") {}
    // Each open gets its own queue, thread and sink, so several devices can play at once.
    MMRESULT Open(UINT, const PCMWAVEFORMAT& format, const Notify& notify,
                  std::unique_ptr<Device>& opened) override {
        opened = std::make_unique<ClockedDevice>(format, notify, std::make_unique<Discard>());
        return MMSYSERR_NOERROR;
    }
};

} // namespace

std::shared_ptr<Driver> MakeNullDriver(const std::string&) {
    return std::make_shared<NullDriver>();
}

} // namespace wavemix::waveout
