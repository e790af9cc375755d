// A session as the toy uses it: its two sounds loaded from files, played on channels 0 and 1,
// heard in full and reported, on the manually clocked device.
#include "EngineFixture.h"

#include <algorithm>
#include <string>

namespace {

class EndToEndTest : public EngineTest {
protected:
    MixWave* Load(const char* name) {
        std::string path = std::string(LUMEKO_SOURCE_DIR) + "/resources/sounds/" + name;
        return WaveMixOpenWave(FHandle, path.c_str(), nullptr, OPENWAVE_FILE);
    }
    static std::vector<BYTE> Samples(const MixWave* wave) {
        const BYTE* data = reinterpret_cast<const BYTE*>(wave->Header.lpData);
        return std::vector<BYTE>(data, data + wave->Header.dwBufferLength);
    }
    // Plays until both notices are in or the device has nothing left.
    void PlayOut() {
        for (int n = 0; n < 1000 && ManualDevice::QueuedBytes() > 0; ++n)
            PlayBytes(700);
    }
};

TEST_F(EndToEndTest, TheToysTwoSoundsPlayInFullAndAreReported) {
    FHandle = WaveMixInit();
    WaveMixActivate(FHandle, 1);
    WaveMixOpenChannel(FHandle, 4, CHANNELS_FIRST);
    MixWave* first = Load("1.wav");
    MixWave* second = Load("2.wav");
    ASSERT_GT(first->Header.dwBufferLength, 2048u);
    ASSERT_GT(second->Header.dwBufferLength, 2048u);

    Play(0, first);
    PlayOut();
    std::vector<BYTE> played = ManualDevice::Played();
    std::vector<BYTE> expected = Samples(first);
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(expected.size()), played.end(),
                            [](BYTE b) { return b == 128; }));
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, first}}));

    // Idle again: the next press starts at position 0 with both sounds summed.
    Notices().clear();
    ManualDevice::ClearPlayed();
    Play(0, first);
    Play(1, second, PLAY_ATONCE);
    EXPECT_EQ(Session()->ChannelQueue[0]->StartPosition, 0);
    const LONG secondStart = Session()->ChannelQueue[1]->StartPosition;
    EXPECT_EQ(secondStart, 0);
    const LONG end = std::max(first->Header.dwBufferLength, second->Header.dwBufferLength);
    std::vector<BYTE> mixed = ExpectedStream(*Session(), 0, end);
    PlayOut();
    played = ManualDevice::Played();
    ASSERT_GE(played.size(), mixed.size());
    EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), played.begin()));
    std::vector<Notice> notices = Notices();
    std::sort(notices.begin(), notices.end(),
              [](const Notice& a, const Notice& b) { return a.channel < b.channel; });
    EXPECT_EQ(notices, (std::vector<Notice>{{0, first}, {1, second}}));
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    WaveMixFreeWave(FHandle, first);
    WaveMixFreeWave(FHandle, second);
}

} // namespace
