#pragma once
// The counts of a device's stream, apart from how it plays: the bytes the program wrote, the
// frames handed to the current PCM (of them, how many were the program's and how many were the
// padding silence that carries the last ones out), and the position the program is told. The
// position counts the program's frames only, never goes back, and goes on from where it was
// when the PCM is replaced. A value type without a lock: its device holds its own around every
// call.
#include <cstdint>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

class StreamLedger {
public:
    // Back to the start of a stream (a reset): nothing written, nothing played.
    void Clear() { *this = StreamLedger(); }

    // Bytes of a block the program wrote; they push the padding out.
    void Accept(std::uint64_t bytes);
    // Frames of the program's blocks handed to the PCM.
    void TookReal(std::uint64_t frames);
    // Frames of padding silence handed to the PCM.
    void TookSilence(std::uint64_t frames);
    // The queue ran dry: when real frames went out since the last padding, `frames` of silence
    // are due to carry them out of a server that holds the tail of a stream back.
    void RanDry(std::uint64_t frames);
    // Real frames handed over have not all played yet, and nothing follows them: the silence
    // due is kept at `frames` at least, so that the PCM runs on, and its delay goes on telling
    // what has played, until they have.
    void KeepPadding(std::uint64_t frames);
    std::uint64_t SilenceDue() const { return FPcm.silenceDue; }

    // Frames handed to the current PCM, silence included.
    std::uint64_t Written() const { return FPcm.written; }
    std::uint64_t Accepted() const { return FAccepted; }
    // The position once every real frame handed over has played.
    std::uint64_t Handed() const { return FBase + FPcm.real; }

    // The position in frames, given how many of the frames handed to the PCM it still holds.
    std::uint64_t Position(std::uint64_t held);
    // The position last answered (when there is no PCM to ask).
    std::uint64_t LastPosition() const { return FPosition; }

    // The PCM is replaced (opened again, or set up anew after running dry): all it was handed
    // has played, and the next one starts empty.
    void NextPcm();
    // The device is lost: every byte written counts as played, the PCM is gone.
    void Lose(std::uint32_t frameBytes);

private:
    static constexpr int kSilences = 8;
    struct Silence {
        std::uint64_t start = 0; // in frames written
        std::uint64_t length = 0;
    };

    // What the current PCM was handed.
    struct Pcm {
        std::uint64_t written = 0; // frames, silence included
        std::uint64_t real = 0;    // of them, from written blocks
        Silence pending[kSilences];
        int pendingCount = 0;            // silence written and not yet played, oldest first
        std::uint64_t silencePlayed = 0; // silence played before the pending stretches
        std::uint64_t silenceDue = 0;    // silence still to follow the last real frames
        bool realSincePadding = false;
    };

    // The real frames among the first `played` frames handed to the PCM.
    std::uint64_t RealPlayed(std::uint64_t played);
    void DropOldestSilence();

    Pcm FPcm;
    std::uint64_t FBase = 0;     // frames played by the PCMs before this one
    std::uint64_t FPosition = 0; // the last position answered
    std::uint64_t FAccepted = 0; // bytes written since the stream began
};

// The wait, in whole milliseconds rounded up, until a stream that has played `played` bytes has
// played its first `end`, at `rate` frames of `frameBytes` a second; 1 at least, so that a
// wait on it never spins, and a second at most.
int MillisUntilPlayed(std::uint64_t end, std::uint64_t played, std::uint32_t frameBytes,
                      std::uint32_t rate);

} // namespace wavemix::waveout
