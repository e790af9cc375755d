// A remix asked for from a position ahead of what is playing (a request placed behind a play
// that is still sounding, or a replaced queue whose new wave waits for the mixed output) must
// not cut what plays until then, and one asked for from behind it (a request behind a play that
// has ended but is not yet reported) must not play again what was heard: the device goes on
// from the play position, so the blocks are mixed again from there. A block the device refuses
// is not heard, and the positions the device plays skip it. Either way the stream stays in step
// with the device: every byte is heard once and every play reported after its last byte.
#include "EngineFixture.h"

#include "mixer/PlayPosition.h"
#include "tests/support/Raised.h"

#include <algorithm>
#include <functional>

namespace {

// A finish notice with the number of bytes the device had played when it came.
struct TimedNotice {
    int channel;
    MixWave* wave;
    std::size_t at;
    bool operator==(const TimedNotice&) const = default;
};

void PrintTo(const TimedNotice& n, std::ostream* out) {
    *out << "{channel " << n.channel << ", at " << n.at << "}";
}

// What the device must have played, and the notices with their times.
struct Heard {
    std::vector<BYTE> bytes;
    std::vector<TimedNotice> notices;
};

class InStepTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        FTimed.clear();
        FPlayed = 0;
        FStamped = 0;
    }

    // The device plays n bytes; the loop does not run.
    void Advance(DWORD n) { FPlayed += ManualDevice::Play(n); }

    // Plays one byte at a time, running the loop after each, until the device runs dry; every
    // notice is stamped with the bytes played when it came.
    void PlayOut() {
        do {
            Pump();
            for (; FStamped < Notices().size(); ++FStamped)
                FTimed.push_back(
                    TimedNotice{Notices()[FStamped].channel, Notices()[FStamped].wave, FPlayed});
        } while (ManualDevice::Play(1) == 1 && ++FPlayed > 0);
    }

    // Byte i is 1 + i mod 127: never silence, and a repeat or a skip shows at once.
    static std::vector<BYTE> Ramp127(int n) {
        std::vector<BYTE> bytes(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(1 + i % 127);
        return bytes;
    }

    // `wave` mixed into `into` from output byte `at`, its bytes from `from` on.
    static void Overlay(std::vector<BYTE>& into, std::size_t at, const std::vector<BYTE>& wave,
                        std::size_t from = 0) {
        for (std::size_t i = from; i < wave.size(); ++i) {
            BYTE& b = into.at(at + i - from);
            b = static_cast<BYTE>(std::clamp(b + wave[i] - 128, 0, 255));
        }
    }

    static std::vector<BYTE> Part(const std::vector<BYTE>& bytes, std::size_t from, std::size_t n) {
        return std::vector<BYTE>(bytes.begin() + static_cast<long>(from),
                                 bytes.begin() + static_cast<long>(from + n));
    }

    static void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) {
        to.insert(to.end(), bytes.begin(), bytes.end());
    }

    std::vector<TimedNotice> FTimed;

private:
    std::size_t FPlayed = 0;
    std::size_t FStamped = 0;
};

struct InStepCase {
    const char* name;
    const char* ini;
    std::function<Heard()> run;
};

TEST_F(InStepTest, EveryByteIsHeardOnceAndEveryPlayReportedAfterItsLastByte) {
    // Channel 0 plays a short wave, channel 1 a long ramp, both from 0; the device plays 1000
    // bytes, so the short play has ended but is not yet reported; then the short wave again at
    // once on channel 0. The clock tells 992 after 1000 bytes (90 ms).
    const std::vector<BYTE> shortSamples = Noise(100, 7);
    const std::vector<BYTE> ramp = Ramp127(19400);
    auto behindEnded = [&](LONG atOnceStart, std::size_t heardFrom, bool delayed) {
        MixWave* shortWave = MakeWave(shortSamples);
        MixWave* rampWave = MakeWave(ramp);
        Play(0, shortWave, PLAY_HOLD);
        Play(1, rampWave);
        Advance(1000);
        Play(0, shortWave, PLAY_ATONCE);
        const PlayNode* placed = Session()->ChannelQueue[0];
        while (placed != nullptr && placed->Next != nullptr)
            placed = placed->Next;
        EXPECT_EQ(placed != nullptr ? placed->StartPosition : -1, delayed ? 6144 : atOnceStart);
        PlayOut();
        Heard h;
        h.bytes = ramp;
        h.bytes.resize(delayed ? 20480 : 19432, 128);
        Overlay(h.bytes, 0, shortSamples);
        if (delayed)
            Overlay(h.bytes, 6144, shortSamples);
        else
            Overlay(h.bytes, 1000, shortSamples, heardFrom);
        h.notices = {{0, shortWave, 1000},
                     {0, shortWave, delayed ? 8192u : 3048u},
                     {1, rampWave, delayed ? 20480u : 19432u}};
        return h;
    };
    // A 5000-byte ramp on channel 2 whose second block the device refuses: the ramp is heard
    // without that block and reported after its last byte; then, on the idle session, the same
    // wave at once on channel 5 is heard from its first byte, once.
    const std::vector<BYTE> ramp5000 = Ramp127(5000);
    auto refusedThenIdle = [&]() {
        MixWave* wave = MakeWave(ramp5000);
        ManualDevice::Refuse(ManualDevice::Call::Write, 5, 1, 1);
        EXPECT_EQ(RaisedMessage([&] { Play(2, wave); }), "Failed to write block to device");
        PlayOut();
        Play(5, wave, PLAY_ATONCE);
        EXPECT_EQ(Session()->ChannelQueue[5]->StartPosition, 0);
        PlayOut();
        Heard h;
        h.bytes = Part(ramp5000, 0, 2048);
        Append(h.bytes, Part(ramp5000, 4096, 904));
        h.bytes.resize(4096, 128);
        Append(h.bytes, ramp5000);
        h.bytes.resize(4096 + 6144, 128);
        h.notices = {{2, wave, 4096}, {5, wave, 4096 + 6144}};
        return h;
    };
    const InStepCase cases[] = {
        {"at once behind an ended play, device position", "GoodWavePos=1\n",
         [&] { return behindEnded(1000, 0, false); }},
        // The play starts at the clock's 992; the device has played 1000 bytes, which it does
        // not play again, so the play is heard from its ninth byte.
        {"at once behind an ended play, clock position", "GoodWavePos=0\n",
         [&] { return behindEnded(992, 8, false); }},
        {"at once behind an ended play, delayed", "GoodWavePos=1\nRemix=2\n",
         [&] { return behindEnded(0, 0, true); }},
        {"a refused write, then at once on the idle session, device position", "GoodWavePos=1\n",
         refusedThenIdle},
        {"a refused write, then at once on the idle session, clock position", "GoodWavePos=0\n",
         refusedThenIdle},
        // The device has played the block before the refused one, and the loop has not run
        // yet: the play position lies past the lost block all the same, and the remix goes on
        // from there.
        {"a refused write, then at once before the loop has run", "GoodWavePos=1\n",
         [&] {
             const std::vector<BYTE> ramp8000 = Ramp127(8000);
             const std::vector<BYTE> other = Noise(3000, 9);
             MixWave* rampWave = MakeWave(ramp8000);
             MixWave* otherWave = MakeWave(other);
             ManualDevice::Refuse(ManualDevice::Call::Write, 5, 1, 1);
             EXPECT_EQ(RaisedMessage([&] { Play(2, rampWave); }),
                       "Failed to write block to device");
             Advance(3000);
             Play(5, otherWave, PLAY_ATONCE);
             EXPECT_EQ(Session()->ChannelQueue[5]->StartPosition, 4096);
             PlayOut();
             Heard h;
             h.bytes = Part(ramp8000, 0, 2048);
             Append(h.bytes, Part(ramp8000, 4096, 3904));
             h.bytes.resize(6144, 128);
             Overlay(h.bytes, 2048, other);
             h.notices = {{2, rampWave, 6144}, {5, otherWave, 6144}};
             return h;
         }},
        // A remix whose second block the device refuses: that block is not heard, the one
        // behind it is mixed again by the pump, and the play ending inside the lost block is
        // reported once the device has gone past it.
        {"a refused write during a remix", "GoodWavePos=1\n",
         [&] {
             const std::vector<BYTE> ramp10000 = Ramp127(10000);
             const std::vector<BYTE> other = Noise(3000, 11);
             MixWave* rampWave = MakeWave(ramp10000);
             MixWave* otherWave = MakeWave(other);
             Play(0, rampWave);
             Advance(1000);
             ManualDevice::Refuse(ManualDevice::Call::Write, 5, 1, 1);
             EXPECT_EQ(RaisedMessage([&] { Play(1, otherWave, PLAY_ATONCE); }),
                       "Failed to write block to device");
             PlayOut();
             Heard h;
             h.bytes = Part(ramp10000, 0, 3048);
             Overlay(h.bytes, 1000, Part(other, 0, 2048));
             Append(h.bytes, Part(ramp10000, 5096, 4904));
             h.bytes.resize(9192, 128);
             h.notices = {{1, otherWave, 3048}, {0, rampWave, 9192}};
             return h;
         }},
    };
    for (const InStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[default]\n") + c.ini);
        Start();
        ManualDevice::ClearPlayed();
        const Heard heard = c.run();
        const std::vector<BYTE> played = ManualDevice::Played();
        EXPECT_EQ(played.size(), heard.bytes.size());
        const auto diverge =
            std::mismatch(played.begin(), played.end(), heard.bytes.begin(), heard.bytes.end());
        EXPECT_TRUE(played == heard.bytes)
            << "first difference at output byte " << (diverge.first - played.begin());
        EXPECT_EQ(FTimed, heard.notices);
        TearDown();
        SetUp();
    }
}

class RemixAheadTest : public EngineTest {};

TEST_F(RemixAheadTest, AnAtOnceRequestBehindASoundingPlayStartsWhereItEndsWithNothingCut) {
    WriteIni("[default]\nGoodWavePos=1\n");
    Start();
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
    Start();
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
