// A held request that needs a remix, placed together with a later request that does not: the
// remix must serve the request that needed it, and no play may be moved to start before the
// play ahead of it on its channel has ended. (Found by the soak: the remix was given the last
// request placed, so a delayed play was moved back into the one ahead of it and its start was
// cut, or the blocks were mixed again from a position that lies ahead, skipping the stream.)
#include "tests/mixer/engine/RobustSession.h"
#include "tests/support/MixerState.h"

#include <vector>

namespace {

class HeldRequestRemix : public RobustSessionTest,
                         public testing::WithParamInterface<const char*> {};

std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, std::size_t from, std::size_t n) {
    return std::vector<BYTE>(bytes.begin() + static_cast<long>(from),
                             bytes.begin() + static_cast<long>(from + n));
}

TEST_P(HeldRequestRemix, ThePlayThatNeedsTheRemixGetsIt) {
    const bool delay = std::string(GetParam()) == "2";
    WriteIni(std::string("[default]\nRemix=") + GetParam() + "\n");
    Start();
    const std::vector<BYTE> longSamples = Ramp(10000, 1);
    const std::vector<BYTE> shortSamples = Ramp(500, 2);
    MixWave* longWave = Wave(longSamples);
    MixWave* shortWave = Wave(shortSamples);

    Play(0, longWave); // three blocks of 2048 at the device; the play runs to 10000
    ASSERT_EQ(CurrentSession->MixPosition, 6144);
    Play(1, shortWave, PLAY_HOLD | PLAY_ATONCE); // wants to start now, inside the mixed blocks
    Play(0, shortWave);                          // behind the long play: from 10000, no remix
    EXPECT_EQ(DescribeMixerState(), "");

    PlayNode* behind = CurrentSession->ChannelQueue[0]->Next;
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind->StartPosition, 10000) << "the play behind the long one was moved";
    const PlayNode* atOnce = CurrentSession->ChannelQueue[1];
    ASSERT_NE(atOnce, nullptr);
    EXPECT_EQ(atOnce->StartPosition, delay ? 6144 : 0);

    ManualDevice::ClearPlayed();
    PlayToTheEnd();
    std::vector<BYTE> played = ManualDevice::Played();
    ASSERT_GE(played.size(), 10500u);
    // The long play sounds whole from its start, the short one behind it from its first byte.
    EXPECT_EQ(Slice(played, 10000, 500), shortSamples);
    EXPECT_EQ(Slice(played, delay ? 0 : 500, 5644), Slice(longSamples, delay ? 0 : 500, 5644));
    std::vector<BYTE> mixed(500);
    const std::size_t at = delay ? 6144 : 0;
    for (std::size_t i = 0; i < 500; ++i)
        mixed[i] =
            static_cast<BYTE>(std::clamp(longSamples[at + i] + shortSamples[i] - 128, 0, 255));
    EXPECT_EQ(Slice(played, at, 500), mixed) << "the held play is not heard from its start";
}

TEST_P(HeldRequestRemix, PlaysBehindADelayedPlayOnItsChannelMoveWithIt) {
    WriteIni(std::string("[default]\nRemix=") + GetParam() + "\n");
    Start();
    MixWave* longWave = Wave(Ramp(10000, 1));
    MixWave* shortWave = Wave(Ramp(500, 2));

    Play(0, longWave);
    Play(1, shortWave, PLAY_HOLD | PLAY_ATONCE); // needs the remix
    Play(1, shortWave, PLAY_HOLD);               // behind it: after the mixed output
    Play(2, shortWave);
    EXPECT_EQ(DescribeMixerState(), "");
    const PlayNode* first = CurrentSession->ChannelQueue[1];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_GE(first->Next->StartPosition, first->EndPosition);
}

INSTANTIATE_TEST_SUITE_P(Remix, HeldRequestRemix, testing::Values("1", "2"));

} // namespace
