#include "platform/waveout/BufferFit.h"

#include <algorithm>

namespace wavemix::waveout {

bool BufferFit::Underrun(Clock::time_point now) {
    // The last step down was one too many: the next waits longer.
    if (FShrunk && now - FSince < FWait)
        FWait = std::min(FWait * 2, kLongestWait);
    FShrunk = false;
    if (FSize >= kLargest) {
        FSince = now; // nothing more to give: at least no step down soon
        return false;
    }
    FSize = std::min(FSize * 2, kLargest);
    Changed(now);
    return true;
}

void BufferFit::Room(Micros room) {
    FPeak = std::max(FPeak, room);
    ++FReadings;
}

bool BufferFit::Shrink(Clock::time_point now) {
    if (FSize <= kSmallest || now - FSince < FWait || FReadings < kReadingsToShrink)
        return false;
    const Micros wanted = std::max(kSmallest, FPeak * 2);
    if (wanted >= FSize) {
        // The server still takes that much at a time: look again after another wait.
        Changed(now);
        FShrunk = false;
        return false;
    }
    FSize = std::max(wanted, FSize / 2);
    Changed(now);
    FShrunk = true;
    return true;
}

void BufferFit::Changed(Clock::time_point now) {
    FSince = now;
    FPeak = Micros(0);
    FReadings = 0;
}

} // namespace wavemix::waveout
