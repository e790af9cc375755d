#include "platform/waveout/DropOuts.h"

#if LUMEKO_WITH_ALSA
#include "platform/waveout/alsa/AlsaBackend.h"
#endif
#if LUMEKO_WITH_PIPEWIRE
#include "platform/waveout/pipewire/PipeWireBackend.h"
#endif

namespace wavemix::waveout {

// Only the devices on a sound server can lose sound: the others play by a clock of their own.
unsigned DropOuts() {
    unsigned count = 0;
#if LUMEKO_WITH_ALSA
    count += AlsaUnderruns();
#endif
#if LUMEKO_WITH_PIPEWIRE
    count += PipeWireDropOuts();
#endif
    return count;
}

} // namespace wavemix::waveout
