/*
 * Stands for a machine without sound: the driver keeps no state and answers with constants.
 */
#include "platform/waveout/simple/NoneBackend.h"

namespace wavemix::waveout {

namespace {

class NoneDriver final : public Driver {
public:
    UINT Count() override { return 0; }
    MMRESULT Caps(UINT, WAVEOUTCAPS&) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT Query(UINT, const PCMWAVEFORMAT&) override { return MMSYSERR_BADDEVICEID; }
    // The out parameter is left untouched, as no device is made.
    MMRESULT Open(UINT, const PCMWAVEFORMAT&, const Notify&, std::unique_ptr<Device>&) override {
        return MMSYSERR_BADDEVICEID;
    }
};

} // namespace

// The argument is ignored.
std::shared_ptr<Driver> MakeNoneDriver(const std::string&) {
    return std::make_shared<NoneDriver>();
}

} // namespace wavemix::waveout
