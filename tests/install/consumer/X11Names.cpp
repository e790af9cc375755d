// X11's headers and the mixer's in one file: X11's BOOL and BYTE are global, the mixer's live in
// namespace wavemix, so neither hides the other.
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/WaveOut.h>

static_assert(sizeof(BOOL) == 1 && sizeof(BYTE) == 1); // X11's
static_assert(sizeof(wavemix::BOOL) == 4 && sizeof(wavemix::DWORD) == 4);

bool X11NamesAgree() {
    BOOL x11 = True;
    wavemix::BOOL ours = wavemix::TRUE_;
    MixConfig config{};
    config.Size = sizeof config;
    return x11 == ours && config.Size == 10 && wavemix::MM_WOM_DONE == 0x3BD;
}
