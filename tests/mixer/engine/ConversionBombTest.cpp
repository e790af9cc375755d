// A small file that claims a tiny sample rate: raising it to the output rate would multiply its
// bytes by tens of thousands. The load fails as if memory were short, with nothing left
// allocated, instead of taking and writing hundreds of megabytes.
#include "EngineFixture.h"
#include "tests/support/WaveImage.h"

#include "platform/heap/Heap.h"

namespace {

class ConversionBomb : public EngineTest {};

TEST_F(ConversionBomb, ATinyRateIsRefusedBeforeTheOutputIsMade) {
    MixConfig fast{10, MIXCONFIG_USE_RATE, 0, 44};
    Start(&fast);
    ASSERT_EQ(CurrentSession->OutputFormat.wf.nSamplesPerSec, 44100u);
    const std::size_t before = GlobalLiveBlocks();
    // 10000 bytes at 1 sample per second: 441 million bytes at 44100.
    const std::vector<char> image = MakeWaveImage(1, 1, 8, std::vector<BYTE>(10000, 100));
    try {
        LoadWave(image);
        ADD_FAILURE() << "the wave loaded";
    } catch (const EWaveMixError& e) {
        EXPECT_EQ(e.Message(), MIX_MEMORY_MESSAGE);
    }
    EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST_F(ConversionBomb, ALowRateThatStaysWithinBoundsStillLoads) {
    MixConfig fast{10, MIXCONFIG_USE_RATE, 0, 44};
    Start(&fast);
    // 100 bytes at 100 samples per second: 44100 bytes, the factor 441 applied in full.
    MixWave* wave = LoadWave(MakeWaveImage(1, 100, 8, std::vector<BYTE>(100, 100)));
    EXPECT_EQ(wave->Header.dwBufferLength, 44100u);
}

} // namespace
