/*
 * Drives a PlayFlow through its start, two buttons, picture click, close and destroy, with a
 * SpyView and a FakeSoundPort in place of the screen and the mixer. Both fakes log calls as lines
 * of text, which the tests compare with lists put together by small helpers. Taking a log also
 * empties it, so an expectation covers just what happened since the previous Take. The play record
 * lives in a temporary folder, so SetFolder has to come before FormCreate, or the flow would look
 * beside the executable instead.
 */
#include "app/flow/PlayFlow.h"
#include "app/flow/ExecutableFolder.h"

#include "platform/text/ShiftJis.h"
#include "tests/app/flow/FakeSoundPort.h"
#include "tests/app/flow/SpyView.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace {

using Ops = std::vector<std::string>;

// The view receives Shift-JIS bytes while the literals here are UTF-8, so the expected text is
// converted before it is compared.
std::string Msg(const char* utf8) {
    return "message " + Utf8ToShiftJis(utf8);
}

// The flash draws over cg alone and then restores it from main_cg. `rest` is the name of the
// picture main_cg holds at that moment, because "present" logs what is seen: a flash ends in
// "present main_cg" at first and in "present naku2" once naku2 is the rest picture.
Ops Flash(const std::string& picture, const std::string& rest) {
    return {"draw " + picture + ">cg", "present " + picture, "pause", "draw main_cg>cg",
            "present " + rest};
}

// `picture` becomes the rest picture and is shown at once, with no pause.
Ops NewRest(const std::string& picture) {
    // main_cg is replaced first because later flashes end by copying it back to cg; drawing to cg
    // alone would lose the picture at the next flash.
    return {"draw " + picture + ">main_cg", "draw main_cg>cg", "present " + picture};
}

// `first` is a copy, so the caller's list stays as it was.
Ops Join(Ops first, const Ops& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each button has its own channel, 0 or 1. The missing " notify" part means that a null window
// handle was passed.
const std::string Play1 = "play 0 1.wav flags 0 loops 0";
const std::string Play2 = "play 1 2.wav flags 0 loops 0";

// Five CRLF-ended lines: an empty memo, the run count and three zeros. Record(4) is
// "\r\n4\r\n0\r\n0\r\n0\r\n".
std::string Record(LONG runs) {
    return "\r\n" + std::to_string(runs) + "\r\n0\r\n0\r\n0\r\n";
}

// The flow is declared last, so the view and port it is built on exist before it and are destroyed
// after it.
class PlayFlowTest : public testing::Test {
protected:
    void SetUp() override { flow.SetFolder(folder.Path()); }

    // A start with the record holding `runs`, its greeting and sound loading put aside.
    void Start(LONG runs = 0) {
        // The file holds the count before this start, and FormCreate adds one: after Start(4)
        // my.runs is 5, and a close writes Record(5).
        folder.Write("my.dat", Record(runs));
        flow.FormCreate();
        view.Take();
        port.Take();
    }

    TempFolder folder;
    SpyView view;
    FakeSoundPort port;
    PlayFlow flow{view, port};
};

// The bytes are spelled out instead of built with Msg, so this expectation does not rest on
// Utf8ToShiftJis.
TEST_F(PlayFlowTest, MessagesReachTheViewAsShiftJisBytes) {
    Start();
    flow.BitBtn2Click();
    EXPECT_EQ(view.Take(), Ops{"message \x95\xbd\x8b\x43\x82\xb3"}); // 平気さ
}

// One step of the walk: the button pressed, the exact view log it must cause, and the mood after
// it.
struct Press {
    int button; // 1 or 2
    Ops shown;
    LONG mood;
};

// One long session in which each step depends on the pictures, count and mood left by the steps
// before, so the order of the script matters. It shows that the second button's picture follows
// the press count while its answer follows the mood.
TEST_F(PlayFlowTest, WalkThroughFortyFivePressesWithTheOtherButtonMixedIn) {
    std::vector<Press> walk;
    auto b1 = [&](int times, const Ops& shown, LONG mood) {
        for (int i = 0; i < times; ++i)
            walk.push_back({1, shown, mood});
    };
    auto b2 = [&](const Ops& shown, LONG mood) { walk.push_back({2, shown, mood}); };

    b2({Msg("平気さ")}, 1);                            // p 0: no picture, the first answer
    b1(5, Flash("heart1", "main_cg"), 1);              // 1 to 5
    b2({}, 1);                                         // p 5: nothing but the sound
    b1(5, Flash("heart1", "main_cg"), 1);              // 6 to 10
    // The press that finds the count at 10 gives a message instead of the heart flash and sets
    // mood 2, which opens the next answer.
    b1(1, {Msg("どんなに気を病むか知らないんだ")}, 2); // 11
    b2(Join(Flash("naku1", "main_cg"), {Msg("考えたくないの")}), 3);
    b2(Flash("naku1", "main_cg"), 3);     // answered already
    b1(9, Flash("heart2", "main_cg"), 3); // 12 to 20
    b1(1, {Msg("痛い・・・")}, 4);        // 21
    b2(Join(Flash("naku1", "main_cg"), {Msg("・・・・うるさい")}), 5);
    b1(8, Flash("heart3", "main_cg"), 5); // 22 to 29
    b2(Flash("naku1", "main_cg"), 5);     // p 29: last naku1 flash
    b1(1, Flash("heart3", "main_cg"), 5); // 30
    // From here main_cg holds naku2, which is why the same heart3 flash now ends in "present
    // naku2".
    b2(NewRest("naku2"), 5);              // p 30: naku2 becomes the rest picture
    b1(10, Flash("heart3", "naku2"), 5);  // 31 to 40 return to naku2
    // Here the message comes before the picture, whereas the second button shows its picture first
    // and answers after it.
    b1(1, Join({Msg("こんなのもういい")}, NewRest("naku3")), 6); // 41
    b1(1, {}, 6);                                                // 42: only the sound
    b2(Join(NewRest("naku2"), {Msg("張り詰めた糸が切れた")}), 7);
    b1(3, {}, 7);            // 43 to 45
    b2(NewRest("naku2"), 7); // state 7 is final

    Start();
    LONG presses = 0;
    for (std::size_t step = 0; step < walk.size(); ++step) {
        const Press& press = walk[step];
        if (press.button == 1) {
            flow.BitBtn1Click();
            ++presses;
        } else {
            flow.BitBtn2Click();
        }
        SCOPED_TRACE("step " + std::to_string(step) + ", button " + std::to_string(press.button) +
                     ", press_count " + std::to_string(presses));
        EXPECT_EQ(view.Take(), press.shown);
        // The sound is played exactly once for each press, also where nothing is shown.
        EXPECT_EQ(port.Take(), Ops{press.button == 1 ? Play1 : Play2});
        EXPECT_EQ(flow.press_count, presses);
        EXPECT_EQ(flow.mood, press.mood);
    }
    EXPECT_EQ(presses, 45);
    EXPECT_EQ(view.Shows(Picture::cg), "naku2");
    EXPECT_EQ(view.Shows(Picture::main_cg), "naku2");
}

// The counts sit on both sides of each limit: nothing at 10, a flash from 11 to 29, a new rest
// picture from 30 to 255, and nothing again at 256.
TEST_F(PlayFlowTest, SecondButtonPictureByPressCount) {
    const std::pair<LONG, Ops> cases[] = {
        {0, {}},
        {10, {}},
        {11, Flash("naku1", "main_cg")},
        {29, Flash("naku1", "main_cg")},
        {30, NewRest("naku2")},
        {255, NewRest("naku2")},
        {256, {}},
        {100000, {}},
    };
    for (const auto& [count, shown] : cases) {
        // A new view for each count keeps a rest picture set by one case from showing up in the
        // next.
        SpyView fresh;
        PlayFlow second(fresh, port);
        second.press_count = count;
        second.mood = 1; // answered: no message in the way
        second.BitBtn2Click();
        EXPECT_EQ(fresh.Take(), shown) << "press_count " << count;
        EXPECT_EQ(second.press_count, count);
        EXPECT_EQ(second.mood, 1);
    }
}

// The second button does not raise press_count, so it stays 0 here and no picture mixes with the
// answers. An even mood gives its line and goes up by one, 2 to 3 for instance; an odd mood is
// left alone and says nothing.
TEST_F(PlayFlowTest, SecondButtonAnswersOnceInEachEvenMood) {
    const struct {
        LONG from;
        const char* answer;
        LONG to;
    } cases[] = {
        {0, "平気さ", 1},
        {1, nullptr, 1},
        {2, "考えたくないの", 3},
        {3, nullptr, 3},
        {4, "・・・・うるさい", 5},
        {5, nullptr, 5},
        {6, "張り詰めた糸が切れた", 7},
        {7, nullptr, 7},
    };
    for (const auto& c : cases) {
        flow.mood = c.from;
        flow.BitBtn2Click();
        EXPECT_EQ(view.Take(), c.answer ? Ops{Msg(c.answer)} : Ops{}) << "mood " << c.from;
        EXPECT_EQ(flow.mood, c.to) << "mood " << c.from;
    }
}

// The mood is set outright, not advanced: with the count at 10, the press leads to mood 2 from 0
// and also back from 7.
TEST_F(PlayFlowTest, FirstButtonSetsTheMoodWhateverItWas) {
    const struct {
        LONG countBefore;
        LONG mood;
    } steps[] = {{10, 2}, {20, 4}, {40, 6}};
    for (const auto& step : steps) {
        for (LONG before = 0; before <= 7; ++before) {
            flow.press_count = step.countBefore;
            flow.mood = before;
            flow.BitBtn1Click();
            EXPECT_EQ(flow.mood, step.mood) << "from " << before << " at " << step.countBefore;
        }
    }
    // Every other press leaves the mood alone.
    for (LONG count : {0, 9, 11, 19, 21, 39, 41, 300}) {
        // The counts lie right beside the three that matter: 9 and 11 around 10, 19 and 21 around
        // 20, 39 and 41 around 40.
        flow.press_count = count;
        flow.mood = 5;
        flow.BitBtn1Click();
        EXPECT_EQ(flow.mood, 5) << "at " << count;
    }
}

// 21 presses of the first button pass through moods 2 and 4 with no answer given. The second
// button then answers for mood 4 only, so the lines of moods 0 and 2 are never said.
TEST_F(PlayFlowTest, PhaseWithoutSecondButtonLosesItsAnswer) {
    Start();
    Ops seen;
    for (int i = 0; i < 21; ++i) {
        flow.BitBtn1Click();
        seen = Join(seen, view.Take());
    }
    flow.BitBtn2Click();
    Ops answer = view.Take();
    // At count 21 a naku1 flash comes first, so the answer is the last entry and not the only one.
    EXPECT_EQ(answer.back(), Msg("・・・・うるさい"));
    seen = Join(seen, answer);
    for (const char* lost : {"平気さ", "考えたくないの"})
        EXPECT_EQ(std::count(seen.begin(), seen.end(), Msg(lost)), 0) << lost;
}

// The keys are counts after the start has added one, so a file holding 9 brings the greeting for
// 10.
TEST_F(PlayFlowTest, GreetingsByTheNewStartCount) {
    const std::map<LONG, std::string> greetings = {
        {2, Msg("何が好き？")},
        {5, Msg("このゲームすき？")},
        {10, Msg("このソフトやった回数１０回達成\rはんばーがー好き")},
        {20, Msg("このソフトやった回数２０回達成\rらーめんも好きだよ")},
        {30, Msg("このソフトやった回数３０回達成\rやり過ぎ・・・・\rゲームクリア！！")},
    };
    std::vector<LONG> before;
    // The range takes in negative counts, zero and both neighbours of every greeting count; the
    // two values near INT_MAX cover the wrap.
    for (LONG runs = -6; runs <= 40; ++runs)
        before.push_back(runs);
    before.push_back(INT_MAX - 1);
    before.push_back(INT_MAX);
    for (LONG runs : before) {
        SpyView fresh;
        FakeSoundPort sound;
        PlayFlow start(fresh, sound);
        start.SetFolder(folder.Path());
        folder.Write("my.dat", Record(runs));
        start.FormCreate();
        // Written as a choice because computing INT_MAX + 1 in a 32-bit signed type would itself
        // overflow in the test.
        LONG counted = runs == INT_MAX ? INT_MIN : runs + 1; // wraps as a 32-bit counter
        auto greeting = greetings.find(counted);
        EXPECT_EQ(fresh.Take(), greeting == greetings.end() ? Ops{} : Ops{greeting->second})
            << "runs " << runs;
        EXPECT_EQ(start.my.runs, counted);
        EXPECT_EQ(start.press_count, 0);
        EXPECT_EQ(start.mood, 0);
        EXPECT_EQ(sound.Calls,
                  (Ops{"open " + folder.File("1.wav"), "open " + folder.File("2.wav")}));
    }
}

// With no file, FormCreate raises before counting, so the run count stays 0. The close still
// writes a record with that 0, and the following starts count from it: 0 to 1, then 1 to 2, where
// the first greeting is due.
TEST_F(PlayFlowTest, FirstStartsWithoutARecord) {
    try {
        flow.FormCreate();
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(),
                  std::string("Cannot read the play record \"my.dat\": ") + std::strerror(ENOENT));
    }
    EXPECT_EQ(view.Take(), Ops{});
    EXPECT_EQ(flow.my.runs, 0);
    flow.SetRandom([](int) { return 0; });
    flow.FormClose();
    EXPECT_EQ(folder.Read("my.dat"), Record(0));

    // The next start counts 1 and greets nobody; the one after greets.
    for (const Ops& expected : {Ops{}, Ops{Msg("何が好き？")}}) {
        SpyView next;
        PlayFlow run(next, port);
        run.SetFolder(folder.Path());
        run.SetRandom([](int) { return 1; });
        run.FormCreate();
        EXPECT_EQ(next.Take(), expected);
        run.FormClose();
    }
    EXPECT_EQ(folder.Read("my.dat"), Record(2));
}

// The third line is not a number, so reading fails after the memo and the 7 have already been
// stored. The 7 is not raised to 8, and the press count and mood keep their values because their
// reset comes after a successful read.
TEST_F(PlayFlowTest, BadRecordLeavesTheStartUncountedAndUnreset) {
    folder.Write("my.dat", "memo\r\n7\r\nbad\r\n");
    flow.press_count = 9;
    flow.mood = 3;
    EXPECT_THROW(flow.FormCreate(), EInOutError);
    EXPECT_EQ(flow.my.runs, 7);
    EXPECT_EQ(flow.my.memo, "memo");
    EXPECT_EQ(flow.press_count, 9);
    EXPECT_EQ(flow.mood, 3);
    EXPECT_EQ(view.Take(), Ops{});
    EXPECT_NE(flow.wave1, nullptr); // the sounds were loaded before the record was read
}

// A failure on 1.wav ends the loading, so 2.wav stays unopened although it is not missing.
TEST_F(PlayFlowTest, MissingFirstSoundLeavesBothUnopened) {
    port.MissingFiles = {folder.File("1.wav")};
    Start(1);
    EXPECT_EQ(flow.wave1, nullptr);
    EXPECT_EQ(flow.wave2, nullptr);
    flow.BitBtn1Click();
    flow.BitBtn2Click();
    // Both buttons still call the port with a null wave; the port throws, yet pictures and answer
    // appear as usual.
    EXPECT_EQ(port.Take(), (Ops{"play 0 none flags 0 loops 0", "play 1 none flags 0 loops 0"}));
    EXPECT_EQ(view.Take(), Join(Flash("heart1", "main_cg"), {Msg("平気さ")}));
}

// wave1 is kept when the second open fails, so the first button goes on playing its sound.
TEST_F(PlayFlowTest, MissingSecondSoundSilencesOnlyTheSecondButton) {
    port.MissingFiles = {folder.File("2.wav")};
    folder.Write("my.dat", Record(0));
    flow.FormCreate();
    EXPECT_EQ(port.Take(), (Ops{"open " + folder.File("1.wav"), "open " + folder.File("2.wav")}));
    EXPECT_NE(flow.wave1, nullptr);
    EXPECT_EQ(flow.wave2, nullptr);
    flow.BitBtn1Click();
    flow.BitBtn2Click();
    EXPECT_EQ(port.Take(), (Ops{Play1, "play 1 none flags 0 loops 0"}));
}

// One whole run, every handler, with what the view was asked collected.
Ops WholeRun(FakeSoundPort& sound, const TempFolder& folder) {
    SpyView shown;
    PlayFlow run(shown, sound);
    run.SetFolder(folder.Path());
    run.SetRandom([](int) { return 1; });
    // A stored 9 makes this the tenth start, so a greeting is part of the log as well.
    folder.Write("my.dat", Record(9));
    run.FormCreate();
    for (int i = 0; i < 45; ++i) {
        run.BitBtn1Click();
        // The second button follows presses 1, 5, 9 and so on to 45. That hits all four even
        // moods: 0 at press 1, 2 at 13, 4 at 21 and 6 at 41.
        if (i % 4 == 0)
            run.BitBtn2Click();
    }
    run.cgClick();
    run.FormClose();
    run.FormDestroy();
    return shown.Take();
}

// WholeRun writes the same starting record each time, so the two runs may differ only through the
// port. The broken one throws on every open, play and free, and none of that may leave a handler
// or alter the view log or the saved file.
TEST_F(PlayFlowTest, FailingSoundPortChangesNothingShown) {
    FakeSoundPort working;
    Ops withSound = WholeRun(working, folder);
    std::string fileWithSound = folder.Read("my.dat");

    FakeSoundPort broken;
    broken.FailEverything = true;
    Ops silent;
    ASSERT_NO_THROW(silent = WholeRun(broken, folder));
    EXPECT_EQ(silent, withSound);
    EXPECT_EQ(folder.Read("my.dat"), fileWithSound);
    // The 45 presses must still reach the port with a null wave; a flow that stopped calling after
    // the first failure would fail here.
    EXPECT_GT(std::count(broken.Calls.begin(), broken.Calls.end(), "play 0 none flags 0 loops 0"),
              40);
}

// In the second half wave2 is null because its file is missing, so the first free throws. The log
// then ends at "free none" without 1.wav being tried, and the exception stays inside FormDestroy.
TEST_F(PlayFlowTest, DestroyFreesTheSecondWaveFirstAndStopsAtTheFirstFailure) {
    Start();
    flow.FormDestroy();
    EXPECT_EQ(port.Take(), (Ops{"free 2.wav", "free 1.wav"}));
    EXPECT_EQ(flow.wave1, nullptr);
    EXPECT_EQ(flow.wave2, nullptr);

    SpyView other;
    FakeSoundPort sound;
    sound.MissingFiles = {folder.File("2.wav")};
    PlayFlow run(other, sound);
    run.SetFolder(folder.Path());
    // This finds the record that Start wrote into the same folder; without it FormCreate would
    // raise.
    run.FormCreate();
    sound.Take();
    EXPECT_NO_THROW(run.FormDestroy());
    EXPECT_EQ(sound.Take(), Ops{"free none"});
}

// 41 presses make naku3 the rest picture, so it is what each zoom frame is presented over.
TEST_F(PlayFlowTest, CloseZoomsTheEndingPictureInThenSaysOneLineAndSaves) {
    Start(4);
    for (int i = 0; i < 41; ++i)
        flow.BitBtn1Click();
    view.Take();
    flow.SetRandom([](int) { return 0; });
    flow.FormClose();
    Ops log = view.Take();

    Ops expected;
    for (int i = 0; i <= 75; ++i) {
        std::string a = std::to_string(75 - i), b = std::to_string(75 + i);
        // The square grows by one pixel on each side per frame around the centre 75,75: frame 0 is
        // empty, frame 1 is 74,74,76,76 and frame 75 is 0,0,150,150, which makes 76 frames.
        expected.push_back("zoom endcg>cg " + a + "," + a + "," + b + "," + b);
        expected.push_back("present naku3"); // outside the square the old picture stays
    }
    expected = Join(expected, {"draw endcg>cg", "present endcg", Msg("おちつきました")});
    EXPECT_EQ(log, expected);
    ASSERT_EQ(view.ZoomSquares.size(), 76u);
    EXPECT_EQ(view.ZoomSquares.front(), (PictureRect{75, 75, 75, 75})); // empty
    EXPECT_EQ(view.ZoomSquares.back(), (PictureRect{0, 0, 150, 150}));  // the whole picture
    EXPECT_EQ(folder.Read("my.dat"), Record(5));
}

// The generator must be asked once per close, with a range of 2; the answer 0 or 1 selects the
// line.
TEST_F(PlayFlowTest, ClosingLineByRandomOfTwo) {
    const std::pair<int, const char*> lines[] = {{0, "おちつきました"}, {1, "よかった・・・ね"}};
    for (const auto& [pick, line] : lines) {
        Start();
        std::vector<int> asked;
        // The callback refers to `asked`, which lives for one round of the loop, so the next round
        // has to install a new callback before it closes.
        flow.SetRandom([&, pick = pick](int range) {
            asked.push_back(range);
            return pick;
        });
        flow.FormClose();
        Ops log = view.Take();
        EXPECT_EQ(log.back(), Msg(line));
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& op) { return op.starts_with("message "); }),
                  1);
        EXPECT_EQ(asked, std::vector<int>{2});
    }
}

// No SetRandom here, so the flow's own generator is used. With an even pick, 64 closes would miss
// one of the two lines with a chance of 2 in 2^64.
TEST_F(PlayFlowTest, ClockSeededGeneratorPicksBothLines) {
    Start();
    std::set<std::string> said;
    for (int i = 0; i < 64; ++i) {
        flow.FormClose();
        said.insert(view.Take().back());
    }
    EXPECT_EQ(said, (std::set<std::string>{Msg("おちつきました"), Msg("よかった・・・ね")}));
}

// The failed close must leave the flow able to run the whole ending again, with the run count
// still 3, so the second close saves what the first could not.
TEST_F(PlayFlowTest, FailedSaveAbandonsTheCloseAndClosingAgainReplaysIt) {
    Start(2);
    flow.SetRandom([](int) { return 1; });
    std::string unwritable = folder.Path() + "gone/";
    flow.SetFolder(unwritable);
    try {
        flow.FormClose();
        FAIL() << "the close went ahead";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(),
                  std::string("Cannot save the play record \"my.dat\": ") + std::strerror(ENOENT));
    }
    Ops first = view.Take();
    // 76 frames of two entries each, then the full draw, its present and the closing line: 155
    // entries.
    ASSERT_EQ(first.size(), 76u * 2 + 3);
    EXPECT_EQ(first.back(), Msg("よかった・・・ね")); // the line comes before the save
    // The save must not create the folder by itself, or the second half of the test would prove
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(unwritable));

    std::filesystem::create_directory(unwritable);
    flow.FormClose();
    Ops again = view.Take();
    EXPECT_EQ(again.size(), first.size());
    EXPECT_EQ(again.front(), first.front()); // from the empty frame again
    EXPECT_EQ(again.back(), first.back());
    EXPECT_EQ(folder.Read("gone/my.dat"), Record(3));
}

TEST_F(PlayFlowTest, CreditsAreOneMessageOfSevenLines) {
    Start();
    flow.cgClick();
    Ops log = view.Take();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_TRUE(log[0].starts_with("message "));
    std::string text = log[0].substr(8);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::vector<std::string> lines(1);
    // Splitting at single bytes is sound here: the second byte of a Shift-JIS character is 0x40 or
    // higher, so a '\r' byte can't be part of one.
    for (char c : text) {
        if (c == '\r')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    ASSERT_EQ(lines.size(), 7u);
    for (const std::string& line : lines)
        EXPECT_FALSE(line.empty());
    EXPECT_NE(ShiftJisToUtf8(lines[4]).find("@example."), std::string::npos); // mail address
    EXPECT_NE(ShiftJisToUtf8(lines[5]).find("example."), std::string::npos);  // web page
    EXPECT_EQ(port.Take(), Ops{});
    EXPECT_EQ(flow.press_count, 0);
    EXPECT_EQ(flow.mood, 0);
}

// Uses no fixture, because PlayFlowTest would set a folder and hide the default.
TEST(PlayFlowFiles, SoundsAndRecordLieBesideTheExecutableByDefault) {
    SpyView view;
    FakeSoundPort port;
    PlayFlow flow(view, port);
    // The sounds are opened before the record is read, so both calls are logged even when the
    // missing record raises.
    try {
        flow.FormCreate();
    } catch (const EInOutError&) { // no record beside the test binary
    }
    ASSERT_GE(port.Calls.size(), 2u);
    EXPECT_EQ(port.Calls[0], "open " + ExecutableFolder() + "1.wav");
    EXPECT_EQ(port.Calls[1], "open " + ExecutableFolder() + "2.wav");
}

} // namespace
