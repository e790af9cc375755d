#include "platform/waveout/DropOuts.h"

#if LUMEKO_WITH_ALSA
#include "platform/waveout/AlsaBackend.h"
#endif

namespace wavemix::waveout {

// Only the ALSA device can fall behind: the others play by a clock of their own.
unsigned DropOuts() {
#if LUMEKO_WITH_ALSA
    return AlsaUnderruns();
#else
    return 0;
#endif
}

} // namespace wavemix::waveout
