#pragma once
// How much sound ALSA's buffer of a device holds: as little as the sound server lets it, for
// the latency. A server whose cycle is longer than the buffer (a graph forced to 1024 frames, a
// Bluetooth output) takes more each time than the buffer holds, and the stream runs dry on
// every cycle. So an underrun while blocks waited doubles the buffer at once, up to a bound:
// the first one costs one gap, not a stream of them. Once the server takes little at a time
// again, the buffer halves back, a step at a time and slowly, as a sound server's timer
// scheduling lowers its watermark; a step that brings underruns back makes the next one wait
// twice as long.
//
// The signal for growing is the underrun itself; for shrinking, the most room ALSA had at a
// top-up (what the server took between two of them) against the size: the buffer shrinks only
// to twice that. The decision is pure: the device feeds it the events and the clock, and
// applies the size when its PCM is empty anyway (at an underrun, or after running dry), so a
// resize loses and repeats nothing.
#include <chrono>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

class BufferFit {
public:
    using Clock = std::chrono::steady_clock;
    using Micros = std::chrono::microseconds;

    static constexpr Micros kSmallest{20000};
    static constexpr Micros kLargest{200000};
    // How long a size holds without an underrun, and how long the device must have played at
    // it, before it may shrink; doubled by each step down that was undone, up to kLongestWait.
    static constexpr Micros kFirstWait{10000000};
    static constexpr Micros kLongestWait{300000000};
    static constexpr int kReadingsToShrink = 100;

    Micros Size() const { return FSize; }

    // The PCM ran dry while blocks waited. Answers whether the size grew.
    bool Underrun(Clock::time_point now);
    // The room ALSA had at a top-up while blocks waited.
    void Room(Micros room);
    // Asked when the PCM is empty: whether the size shrinks now (Size() is then the new one).
    bool Shrink(Clock::time_point now);

private:
    void Changed(Clock::time_point now);

    Micros FSize = kSmallest;
    Micros FPeak{0};   // the most room seen since the size last changed
    int FReadings = 0; // of room, since then
    Micros FWait = kFirstWait;
    Clock::time_point FSince{}; // the last change of size or underrun
    bool FShrunk = false;       // the last change was a step down
};

} // namespace wavemix::waveout
