// Opening, flushing and closing channels, and closing the session.
#include "EngineFixture.h"

#include "tests/support/Raised.h"
#include <wavemix/platform/messages/Messages.h>

#include <functional>

namespace {

// Each test drives the public channel calls and then reads the session's records and the counters
// of a hand-driven device. A slot of ChannelQueue holds CHANNEL_CLOSED, a null pointer when the
// channel is open but empty, or the first node of its plays, and OpenChannelCount has to agree
// with the slots. Plays take their nodes from a fixed pool, so a full pool after a flush or close
// shows that none was lost. Device resets tell whether sound already mixed was thrown away, and
// the device's queue tells what will still be heard.
class ChannelsTest : public EngineTest {
protected:
    // The result is empty when the call raises nothing, which lets a test check success and
    // refusal in the same way.
    std::string Error(const std::function<void()>& call) { return RaisedMessage(call); }

    // A null slot counts as open: it is a channel with nothing to play, not a closed one.
    std::vector<bool> OpenSlots() const {
        std::vector<bool> open;
        for (PlayNode* slot : Session()->ChannelQueue)
            open.push_back(slot != CHANNEL_CLOSED);
        return open;
    }
};

TEST_F(ChannelsTest, OpeningModes) {
    struct OpenCase {
        const char* name;
        // Depending on the mode this is a channel number or a count of channels. CHANNELS_EVERY
        // takes no notice of it, hence the 99.
        LONG channel;
        LONG mode;
        std::vector<bool> open;
    };
    const OpenCase cases[] = {
        {"one channel", 4, CHANNELS_ONE, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"every channel", 99, CHANNELS_EVERY, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"the first three", 3, CHANNELS_FIRST, {1, 1, 1, 0, 0, 0, 0, 0}},
        {"the first eight", 8, CHANNELS_FIRST, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"channel 7", 7, CHANNELS_ONE, {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that the channels opened by the case before cannot add
        // to the expected slots or count.
        FHandle = WaveMixInit();
        WaveMixOpenChannel(FHandle, c.channel, c.mode);
        EXPECT_EQ(OpenSlots(), c.open);
        int count = 0;
        for (bool open : c.open)
            count += open ? 1 : 0;
        EXPECT_EQ(Session()->OpenChannelCount, count);
        for (PlayNode* slot : Session()->ChannelQueue)
            EXPECT_TRUE(slot == nullptr || slot == CHANNEL_CLOSED);
        WaveMixCloseSession(FHandle);
    }
}

// Opening every channel may fill in only the closed slots. Writing null over an open one would
// lose the nodes queued there.
TEST_F(ChannelsTest, OpeningEveryChannelKeepsTheQueuesOfOpenOnes) {
    StartWithChannels(0);
    WaveMixOpenChannel(FHandle, 2, CHANNELS_ONE);
    WaveMixOpenChannel(FHandle, 5, CHANNELS_ONE);
    Play(2, MakeWave(Ramp(5000)));
    Play(5, MakeWave(Ramp(5000)));
    PlayNode* two = Session()->ChannelQueue[2];
    PlayNode* five = Session()->ChannelQueue[5];
    // Two channels are open already, so six are added; adding eight would leave the count at 10.
    WaveMixOpenChannel(FHandle, 0, CHANNELS_EVERY);
    EXPECT_EQ(Session()->OpenChannelCount, 8);
    EXPECT_EQ(Session()->ChannelQueue[2], two);
    EXPECT_EQ(Session()->ChannelQueue[5], five);
    EXPECT_EQ(Session()->ChannelQueue[0], nullptr);
    // Already open channels are no error in this mode, whereas CHANNELS_ONE refuses one. The count
    // must stay at 8.
    WaveMixOpenChannel(FHandle, 8, CHANNELS_FIRST);
    EXPECT_EQ(Session()->OpenChannelCount, 8);
}

TEST_F(ChannelsTest, RefusalsOfTheChannelOperations) {
    FHandle = WaveMixInit();
    WaveMixOpenChannel(FHandle, 4, CHANNELS_ONE);
    struct RefusalCase {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    hMixSession h = FHandle;
    // All cases run against one session in which channel 4 alone is open. The two bad modes differ
    // in their text: 3 gives "Invalid Flags" and -1 gives "Invalid flag".
    const RefusalCase cases[] = {
        {"open with mode 3", [&] { WaveMixOpenChannel(h, 0, 3); }, "Invalid Flags"},
        {"open with mode -1", [&] { WaveMixOpenChannel(h, 0, -1); }, "Invalid flag"},
        {"open channel 8", [&] { WaveMixOpenChannel(h, 8, CHANNELS_ONE); },
         "Invalid channel number"},
        {"open channel -1", [&] { WaveMixOpenChannel(h, -1, CHANNELS_ONE); },
         "Invalid channel number"},
        {"open the first 0", [&] { WaveMixOpenChannel(h, 0, CHANNELS_FIRST); },
         "Invalid number of channels"},
        {"open the first 9", [&] { WaveMixOpenChannel(h, 9, CHANNELS_FIRST); },
         "Invalid number of channels"},
        {"open channel 4 twice", [&] { WaveMixOpenChannel(h, 4, CHANNELS_ONE); },
         "The channel has already been opened"},
        {"open with no session", [&] { WaveMixOpenChannel(nullptr, 0, CHANNELS_ONE); },
         "Invalid Session handle"},
        {"flush channel 8", [&] { WaveMixFlushChannel(h, 8, 0); }, "Invalid channel number"},
        {"flush channel -3", [&] { WaveMixFlushChannel(h, -3, FLUSH_KEEP_MIXED); },
         "Invalid channel number"},
        {"flush a closed channel", [&] { WaveMixFlushChannel(h, 1, 0); },
         "The specified channel was not open"},
        {"flush with no session", [&] { WaveMixFlushChannel(nullptr, 0, 1); },
         "Invalid Session handle"},
        {"close channel 8", [&] { WaveMixCloseChannel(h, 8, 0); }, "Invalid channel number"},
        {"close a closed channel", [&] { WaveMixCloseChannel(h, 3, 0); },
         "The specified channel was not open"},
        {"close with no session", [&] { WaveMixCloseChannel(nullptr, 0, 1); },
         "Invalid Session handle"},
        {"close the session twice", [&] { WaveMixCloseSession(nullptr); },
         "Invalid Session handle"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Error(c.call), c.message);
        // A refused call must leave no trace. The slots and the count are checked after each case,
        // so a partial change is reported under the case that made it.
        EXPECT_EQ(OpenSlots(), (std::vector<bool>{0, 0, 0, 0, 1, 0, 0, 0}));
        EXPECT_EQ(Session()->OpenChannelCount, 1);
    }
    // Every channel at once passes over closed ones without a word.
    EXPECT_EQ(Error([&] { WaveMixFlushChannel(h, 77, FLUSH_ALL_CHANNELS); }), "");
    // The channel number 77 is ignored with this flag. Channel 4 is the one still open, so closing
    // it takes the count from 1 to 0.
    EXPECT_EQ(Error([&] { WaveMixCloseChannel(h, 77, FLUSH_ALL_CHANNELS); }), "");
    EXPECT_EQ(Session()->OpenChannelCount, 0);
}

TEST_F(ChannelsTest, FlushingNothingCallsNoRemix) {
    Start();
    WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS);
    Play(0, MakeWave(Ramp(5000)));
    WaveMixFlushChannel(FHandle, 3, 0); // open, but empty
    EXPECT_EQ(ManualDevice::CallCounts().resets, 0u);
    // The play leaves its channel, but the blocks that already contain its sound stay at the
    // device, so no reset is needed.
    WaveMixFlushChannel(FHandle, 0, FLUSH_KEEP_MIXED);
    EXPECT_EQ(ManualDevice::CallCounts().resets, 0u);
    EXPECT_EQ(ManualDevice::Queue().size(), 3u); // what was mixed still plays
    // The node goes back at the flush, not when the sound ends: mixed blocks no longer need the
    // play they came from.
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
}

TEST_F(ChannelsTest, FlushingSilencesTheChannelAtOnce) {
    WriteIni("[default]\nGoodWavePos=1\n");
    Start();
    std::vector<BYTE> kept = Noise(20000, 1);
    // The held requests wait for the unheld one on channel 1 and are placed with it, so both
    // channels start at position 0. Channel 0 gets two plays to show that the flush empties its
    // whole queue.
    Play(0, MakeWave(Noise(20000, 2)), PLAY_HOLD);
    Play(0, MakeWave(Noise(100, 3)), PLAY_HOLD);
    Play(1, MakeWave(kept));
    ASSERT_EQ(ManualDevice::Play(1000), 1000u);
    // Without FLUSH_KEEP_MIXED the blocks at the device are taken back by one reset and mixed
    // again from position 1000 without channel 0.
    WaveMixFlushChannel(FHandle, 0, 0);
    EXPECT_EQ(Session()->ChannelQueue[0], nullptr);
    EXPECT_EQ(ManualDevice::CallCounts().resets, 1u);
    // The first 1000 bytes still had both channels in them and would spoil the comparison.
    ManualDevice::ClearPlayed();
    for (int n = 0; n < 6; ++n)
        PlayBytes(1000);
    // Channel 1 must go on at its byte 1000, with nothing skipped or repeated, and come out
    // unchanged since it now plays alone.
    std::vector<BYTE> expected(kept.begin() + 1000, kept.begin() + 7000);
    EXPECT_EQ(ManualDevice::Played(), expected);
}

TEST_F(ChannelsTest, FlushingWithoutTheDeviceJustDropsThePlays) {
    StartWithChannels(2);
    Play(0, MakeWave(Ramp(20000)));
    Play(1, MakeWave(Ramp(20000)));
    WaveMixActivate(FHandle, 0);
    // Taken after the release, so that a reset made by the release itself is not blamed on the
    // flush.
    const ManualDevice::Counts before = ManualDevice::CallCounts();
    // The same flags would call for a remix if the session held the device. Here there is no
    // output to correct, and dropping the nodes is enough.
    WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS);
    EXPECT_EQ(Session()->ChannelQueue[0], nullptr);
    EXPECT_EQ(Session()->ChannelQueue[1], nullptr);
    EXPECT_EQ(ManualDevice::CallCounts().resets, before.resets);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
}

TEST_F(ChannelsTest, ClosingKeepsWhatIsMixedAndClosesTheChannel) {
    StartWithChannels(3);
    Play(1, MakeWave(Ramp(20000)), 0, 0);
    // Unlike a flush with flags 0, a close with flags 0 resets nothing: the three blocks already
    // mixed play to their end.
    WaveMixCloseChannel(FHandle, 1, 0);
    EXPECT_EQ(Session()->ChannelQueue[1], CHANNEL_CLOSED);
    EXPECT_EQ(Session()->OpenChannelCount, 2);
    EXPECT_EQ(ManualDevice::CallCounts().resets, 0u);
    EXPECT_EQ(ManualDevice::Queue().size(), 3u);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    // Channel 1 is closed by now and is passed over, while channels 0 and 2 bring the count from 2
    // to 0.
    WaveMixCloseChannel(FHandle, 0, FLUSH_ALL_CHANNELS);
    EXPECT_EQ(Session()->OpenChannelCount, 0);
    EXPECT_EQ(OpenSlots(), std::vector<bool>(8, false));
}

TEST_F(ChannelsTest, ClosingTheSessionDropsEverythingWithoutNotice) {
    Start();
    Play(0, MakeWave(Ramp(300)));
    Play(3, MakeWave(Ramp(5000)));
    Play(6, MakeWave(Ramp(100)), 0, 3);
    // The device moves on but no messages are pumped, so the 300-byte play is over while its
    // report has not been delivered.
    ManualDevice::Play(2048); // plays have ended, their messages wait
    // Kept because the handle is tried again after the close, when the fixture's own copy has been
    // cleared.
    hMixSession closing = FHandle;
    WaveMixCloseSession(closing);
    FHandle = nullptr;
    // Messages still waiting from the device are handled now, and none of them may turn into a
    // notice for the closed session.
    Pump();
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(CurrentSession, nullptr);
    EXPECT_EQ(DeviceOwner, nullptr);
    EXPECT_FALSE(ManualDevice::IsOpen());
    for (OutputBlock* block : OutputBlocks)
        EXPECT_EQ(block, nullptr);
    // A handle that was valid once is refused with the same message as a null one.
    EXPECT_EQ(Error([&] { WaveMixOpenChannel(closing, 0, CHANNELS_ONE); }),
              "Invalid Session handle");
    EXPECT_EQ(Error([&] { WaveMixCloseSession(closing); }), "Invalid Session handle");
}

} // namespace
