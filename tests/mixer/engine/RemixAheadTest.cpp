// A remix asked for from a position ahead of what is playing (a request placed behind a play
// that is still sounding, or a replaced queue whose new wave waits for the mixed output) must
// not cut what plays until then: the device goes on from the play position, so the blocks are
// mixed again from there, and the stream stays in step with the device.
#include "EngineFixture.h"

#include "mixer/PlayPosition.h"

namespace {

class RemixAheadTest : public EngineTest {};

TEST_F(RemixAheadTest, AnAtOnceRequestBehindASoundingPlayStartsWhereItEndsWithNothingCut) {
    WriteIni("[default]\nGoodWavePos=1\n");
    StartSession();
    std::vector<BYTE> first = Noise(2000, 1);
    std::vector<BYTE> second = Noise(3000, 2);
    MixWave* a = MakeWave(first);
    MixWave* b = MakeWave(second);
    Play(0, a);
    ManualDevice::ClearPlayed();
    ASSERT_EQ(ManualDevice::Play(441), 441u);
    Play(0, b, PLAY_ATONCE);
    ASSERT_NE(Session()->ChannelQueue[0]->Next, nullptr);
    EXPECT_EQ(Session()->ChannelQueue[0]->Next->StartPosition, 2000);
    EXPECT_EQ(GetPlayPosition(1), 441);

    ManualDevice::Play(5000 - 441);
    std::vector<BYTE> heard = ManualDevice::Played();
    ASSERT_GE(heard.size(), 5000u);
    std::vector<BYTE> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(std::vector<BYTE>(heard.begin(), heard.begin() + 5000), expected);

    // The device's position and the stream agree, so both notices come once each, in order.
    Pump();
    PlayBytes(2048 * 3);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, a}, {0, b}}));
}

TEST_F(RemixAheadTest, AReplacedQueueKeepsTheOtherChannelsSoundingWithoutASkip) {
    WriteIni("[default]\nGoodWavePos=1\n");
    StartSession();
    std::vector<BYTE> other = Noise(20000, 3);
    Play(1, MakeWave(other));
    Play(0, MakeWave(Noise(20000, 4)));
    ManualDevice::ClearPlayed();
    ASSERT_EQ(ManualDevice::Play(1000), 1000u);
    const LONG mixedTo = Session()->MixPosition;
    MixWave* replacement = MakeWave(Noise(500, 5));
    Play(0, replacement, PLAY_REPLACEQUEUE);
    EXPECT_EQ(Session()->ChannelQueue[0]->StartPosition, mixedTo);

    // Channel 1 alone from the play position up to where the replacement starts.
    ManualDevice::Play(static_cast<DWORD>(mixedTo - 1000));
    std::vector<BYTE> heard = ManualDevice::Played();
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(mixedTo));
    EXPECT_EQ(std::vector<BYTE>(heard.begin() + 1000, heard.end()),
              std::vector<BYTE>(other.begin() + 1000, other.begin() + mixedTo));
}

} // namespace
