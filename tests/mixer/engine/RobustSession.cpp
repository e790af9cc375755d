/*
 * Brackets each test between two heap counts: SetUp records the live blocks before a session
 * starts, and TearDown compares them once the session is closed.
 */
#include "tests/mixer/engine/RobustSession.h"

#include "tests/support/MixerState.h"
#include "tests/support/WaveImage.h"

#include "platform/heap/Heap.h"

void RobustSessionTest::SetUp() {
    FBaseline = HeapLiveBlocks();
}

void RobustSessionTest::TearDown() {
    ManualDevice::StopRefusing();
    HeapCountAllocations();
    FMixer.Close();
    // Counted only after Close, because blocks still owned by an open session would be reported as
    // left behind.
    EXPECT_EQ(HeapLiveBlocks(), FBaseline) << "heap blocks were left behind";
    for (const std::string& e : MixerIdleErrors())
        ADD_FAILURE() << e;
}

hMixSession RobustSessionTest::Start(const MixConfig* config) {
    FHandle = FMixer.Start(config);
    return FHandle;
}

MixWave* RobustSessionTest::Wave(const std::vector<BYTE>& samples) {
    // The format comes from CurrentSession, so a test must call Start before it makes a wave.
    const PCMWAVEFORMAT& out = CurrentSession->OutputFormat;
    return Load(MakeWaveImage(out.wf.nChannels, out.wf.nSamplesPerSec, 8, samples));
}

void RobustSessionTest::PlayToTheEnd() {
    if (!ManualSession::PlayToTheEnd())
        ADD_FAILURE() << "the device never ran dry";
}
