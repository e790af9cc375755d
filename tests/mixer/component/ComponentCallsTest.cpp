// The mixer calls the component makes, held against a recording stand-in for the mixer: what
// its properties, methods, construction and destruction call, and in which order.
#include "FakeMixer.h"

#include "mixer/component/TWaveMix.h"
#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "tests/support/Raised.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Calls = std::vector<std::string>;

// The fake mixer's record is shared by all components and tests, so each test starts by clearing
// it, and a test that looks at one phase clears it again just before that phase.
class ComponentCallsTest : public ::testing::Test {
protected:
    void SetUp() override { FakeMixer::Reset(); }

    // A component past its construction, with the calls so far forgotten.
    std::unique_ptr<TWaveMix> Make() {
        auto component = std::make_unique<TWaveMix>(nullptr);
        FakeMixer::Reset();
        return component;
    }

    // Destroys the component without recording its destruction's calls.
    static void Forget(std::unique_ptr<TWaveMix>& component) {
        // Destruction calls the mixer too, so the reset has to come second; the other way round,
        // CloseSession would stay on the record.
        component.reset();
        FakeMixer::Reset();
    }
};

// A call that raises nothing yields the placeholder text, which equals no mixer message, so a
// missing error fails the comparison instead of passing unnoticed.
std::string Error(const std::function<void()>& call) {
    return RaisedMessage(call, "(nothing raised)");
}

// Creating the component must neither claim the device nor open a channel; both wait until their
// properties are set.
TEST_F(ComponentCallsTest, ConstructionCreatesTheSessionAndNothingElse) {
    TWaveMix component(nullptr);
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Init"));
    EXPECT_FALSE(component.Activated());
    EXPECT_EQ(component.Channels(), 0);
    EXPECT_STREQ(component.ClassName(), "TWaveMix");
}

// Bit n of the mask stands for channel n. A change to 255 or to 0 is made with one call for all
// channels, even when only one bit differs, as from 1 to 0. Any other change makes one call for
// each differing bit, from channel 0 upwards: 254 to 127 differs in bits 0 and 7 only, so channel
// 0 is opened and channel 7 closed, while 1 to 6 are left alone.
TEST_F(ComponentCallsTest, ChannelMaskChanges) {
    struct MaskCase {
        const char* name;
        BYTE from;
        BYTE to;
        Calls calls;
    };
    const MaskCase cases[] = {
        {"0 to 15 opens 0 to 3 one at a time",
         0,
         15,
         {"OpenChannel 0 ONE", "OpenChannel 1 ONE", "OpenChannel 2 ONE", "OpenChannel 3 ONE"}},
        {"15 to 255 opens every channel", 15, 255, {"OpenChannel 0 EVERY"}},
        {"255 to 15 closes 4 to 7 one at a time",
         255,
         15,
         {"CloseChannel 4 0", "CloseChannel 5 0", "CloseChannel 6 0", "CloseChannel 7 0"}},
        {"15 to 0 closes every channel", 15, 0, {"CloseChannel 0 ALL"}},
        {"0 to 255 opens every channel", 0, 255, {"OpenChannel 0 EVERY"}},
        {"255 to 0 closes every channel", 255, 0, {"CloseChannel 0 ALL"}},
        {"1 to 0 still closes every channel", 1, 0, {"CloseChannel 0 ALL"}},
        {"128 to 255 still opens every channel", 128, 255, {"OpenChannel 0 EVERY"}},
        {"alternating bits swap in ascending order",
         0x55,
         0xAA,
         {"CloseChannel 0 0", "OpenChannel 1 ONE", "CloseChannel 2 0", "OpenChannel 3 ONE",
          "CloseChannel 4 0", "OpenChannel 5 ONE", "CloseChannel 6 0", "OpenChannel 7 ONE"}},
        {"254 to 127 touches only 0 and 7", 254, 127, {"OpenChannel 0 ONE", "CloseChannel 7 0"}},
        {"the same mask calls nothing", 15, 15, {}},
        {"0 to 0 calls nothing", 0, 0, {}},
        {"255 to 255 calls nothing", 255, 255, {}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto component = Make();
        component->SetChannels(c.from);
        // Reaching the starting mask makes calls of its own, which must not count towards the
        // change under test.
        FakeMixer::Reset();
        component->SetChannels(c.to);
        EXPECT_THAT(FakeMixer::Calls(), ElementsAreArray(c.calls));
        EXPECT_EQ(component->Channels(), c.to);
        Forget(component);
    }
}

// A new component counts as released, so the first false is no change, and neither is the second
// true. Of the four assignments only two reach the mixer.
TEST_F(ComponentCallsTest, ActivatedClaimsAndReleasesOnlyOnChange) {
    auto component = Make();
    component->SetActivated(false);
    EXPECT_THAT(FakeMixer::Calls(), IsEmpty());
    component->SetActivated(true);
    component->SetActivated(true);
    EXPECT_TRUE(component->Activated());
    component->SetActivated(false);
    EXPECT_FALSE(component->Activated());
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Activate 1", "Activate 0"));
}

// In design mode the property still remembers what was set, although no Activate call is made.
// Channels behave as usual: 0 to 3 opens channels 0 and 1 singly, and 3 to 0 closes all with one
// call.
TEST_F(ComponentCallsTest, DesignModeClaimsNoDeviceButOpensChannels) {
    auto component = Make();
    component->SetState(TComponentStateFlag::csDesigning, true);
    component->SetActivated(true);
    EXPECT_TRUE(component->Activated());
    component->SetChannels(3);
    component->SetActivated(false);
    component->SetChannels(0);
    EXPECT_THAT(FakeMixer::Calls(),
                ElementsAre("OpenChannel 0 ONE", "OpenChannel 1 ONE", "CloseChannel 0 ALL"));
    // Destroying it in design mode releases nothing either.
    component->SetActivated(true);
    FakeMixer::Reset();
    component.reset();
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("CloseSession"));
}

TEST_F(ComponentCallsTest, AFailingClaimKeepsTheOldValue) {
    auto component = Make();
    // The planned failure is named by the text under which the call is recorded and is used up by
    // one call. The failed call is recorded as well, which is why the list at the end holds two
    // claims.
    FakeMixer::FailNext("Activate 1", "Failed to open waveform output device #4");
    EXPECT_EQ(Error([&] { component->SetActivated(true); }),
              "Failed to open waveform output device #4");
    // If the property had already turned true, the next attempt would be no change and the mixer
    // would not be asked again.
    EXPECT_FALSE(component->Activated());
    // The next try asks the mixer again.
    component->SetActivated(true);
    EXPECT_TRUE(component->Activated());
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Activate 1", "Activate 1"));
}

TEST_F(ComponentCallsTest, AChannelErrorPartWayLeavesTheMaskOnTheChannelsChanged) {
    auto component = Make();
    FakeMixer::FailNext("OpenChannel 2 ONE", "Not enough memory");
    EXPECT_EQ(Error([&] { component->SetChannels(15); }), "Not enough memory");
    // Channels 0 and 1 were opened before channel 2 failed, so the mask is 1 + 2 = 3. Going from 3
    // to 15 then leaves just bits 2 and 3 to open.
    EXPECT_EQ(component->Channels(), 3);
    // Asking again opens only what is still closed.
    FakeMixer::Reset();
    component->SetChannels(15);
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("OpenChannel 2 ONE", "OpenChannel 3 ONE"));
    EXPECT_EQ(component->Channels(), 15);

    // The calls for all channels have no partial result: when one fails, the mask stays at 15 as a
    // whole.
    FakeMixer::FailNext("CloseChannel 0 ALL", "Invalid Session handle");
    EXPECT_EQ(Error([&] { component->SetChannels(0); }), "Invalid Session handle");
    EXPECT_EQ(component->Channels(), 15);
    FakeMixer::FailNext("OpenChannel 0 EVERY", "Invalid Session handle");
    EXPECT_EQ(Error([&] { component->SetChannels(255); }), "Invalid Session handle");
    EXPECT_EQ(component->Channels(), 15);
}

// Only what is in use is undone: a mask of 0 brings no CloseChannel and an unclaimed device no
// Activate 0, while CloseSession comes last in every case. A mask of 2, with only channel 1 open,
// still takes the call for all channels.
TEST_F(ComponentCallsTest, DestructionEmptiesChannelsThenReleasesTheDeviceThenEndsTheSession) {
    struct DestroyCase {
        const char* name;
        bool activated;
        BYTE channels;
        Calls calls;
    };
    const DestroyCase cases[] = {
        {"active with channels", true, 15, {"CloseChannel 0 ALL", "Activate 0", "CloseSession"}},
        {"channels only", false, 2, {"CloseChannel 0 ALL", "CloseSession"}},
        {"active only", true, 0, {"Activate 0", "CloseSession"}},
        {"just created", false, 0, {"CloseSession"}},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto component = Make();
        component->SetActivated(c.activated);
        component->SetChannels(c.channels);
        FakeMixer::Reset();
        component.reset();
        EXPECT_THAT(FakeMixer::Calls(), ElementsAreArray(c.calls));
    }
}

// Both errors have to stay inside the destructor, since an exception leaving it would end the
// program. Each step is tried whether or not the one before it failed, so the session is closed
// after two failures in a row.
TEST_F(ComponentCallsTest, DestructionEndsTheSessionEvenWhenAStepBeforeFails) {
    auto component = Make();
    component->SetActivated(true);
    component->SetChannels(15);
    FakeMixer::Reset();
    FakeMixer::FailNext("CloseChannel 0 ALL", "Invalid Session handle");
    FakeMixer::FailNext("Activate 0", "Invalid Session handle");
    component.reset();
    EXPECT_THAT(FakeMixer::Calls(),
                ElementsAre("CloseChannel 0 ALL", "Activate 0", "CloseSession"));
}

// When the constructor raises, the language frees the memory, so the owner must no longer list the
// component; otherwise the owner's own destruction would reach a dead object.
TEST_F(ComponentCallsTest, ConstructionFailuresLeaveNothingBehind) {
    TComponent owner(nullptr);
    FakeMixer::FailNext("Init", "No wave output devices available");
    EXPECT_EQ(Error([&] { new TWaveMix(&owner); }), "No wave output devices available");
    EXPECT_EQ(owner.ComponentCount(), 0);

    FakeMixer::Reset();
    // Here the mixer raises nothing and answers with a null session, which the component has to
    // turn into an error message of its own.
    FakeMixer::InitAnswersNil();
    EXPECT_EQ(Error([&] { new TWaveMix(&owner); }), "Initialization failed (WaveMixInit)");
    EXPECT_EQ(owner.ComponentCount(), 0);
    // No session came, so none is closed.
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Init"));
}

TEST_F(ComponentCallsTest, TheOwnerDestroysItsComponent) {
    auto owner = std::make_unique<TComponent>(nullptr);
    // The owner deletes this component, so the test must not, and the pointer is dead once the
    // owner has been reset. No channel was opened, hence no CloseChannel in the calls expected
    // below.
    auto* component = new TWaveMix(owner.get());
    component->SetActivated(true);
    EXPECT_EQ(owner->ComponentCount(), 1);
    FakeMixer::Reset();
    owner.reset();
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Activate 0", "CloseSession"));
}

// A notify control with a fixed handle that counts how often it is asked for it, so that a test
// can tell one request from several.
class RecordedNotifyControl : public TNotifyControl {
public:
    explicit RecordedNotifyControl(HWND handle) : FHandle(handle) {}
    HWND Handle() override {
        ++asked;
        return FHandle;
    }
    int asked = 0;

private:
    HWND FHandle;
};

TEST_F(ComponentCallsTest, PlayFillsOneRequestAndHandsItOver) {
    auto component = Make();
    MixWave first{};
    MixWave second{};
    // A made-up value that is only compared; no window stands behind it.
    HWND window = reinterpret_cast<HWND>(0x1234);
    RecordedNotifyControl control(window);

    component->Play(3, &first, &control, PLAY_ATONCE | PLAY_REPLACEQUEUE, 7);
    FakeMixer::Request request = FakeMixer::LastRequest();
    // Kept for comparison with the second play, which must hand over the same record rather than a
    // new one.
    const MixPlayParams* address = FakeMixer::LastRequestAddress();
    EXPECT_EQ(request.size, 24);
    EXPECT_EQ(request.session, FakeMixer::Handle());
    EXPECT_EQ(request.channel, 3);
    EXPECT_EQ(request.wave, &first);
    EXPECT_EQ(request.notifyWindow, window);
    EXPECT_EQ(request.flags, PLAY_ATONCE | PLAY_REPLACEQUEUE);
    EXPECT_EQ(request.loops, 7);
    EXPECT_EQ(control.asked, 1);

    // Without a notify control the next request names no window; it is the same record.
    component->Play(0, &second, nullptr, 0, 0);
    request = FakeMixer::LastRequest();
    // Because the record is reused, every field is checked again: the window, the flags or the 7
    // loops of the first play would show up here if Play did not overwrite them.
    EXPECT_EQ(FakeMixer::LastRequestAddress(), address);
    EXPECT_EQ(request.size, 24);
    EXPECT_EQ(request.session, FakeMixer::Handle());
    EXPECT_EQ(request.channel, 0);
    EXPECT_EQ(request.wave, &second);
    EXPECT_EQ(request.notifyWindow, nullptr);
    EXPECT_EQ(request.flags, 0u);
    EXPECT_EQ(request.loops, 0);
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("Play", "Play"));
}

TEST_F(ComponentCallsTest, MixerErrorsReachTheCallerUnchanged) {
    auto component = Make();
    MixWave wave{};
    FakeMixer::FailNext("Play", "The specified channel was not open");
    EXPECT_EQ(Error([&] { component->Play(5, &wave, nullptr, 0, 0); }),
              "The specified channel was not open");
    FakeMixer::FailNext("OpenWave", "Unable to open file 'x.wav'");
    EXPECT_EQ(Error([&] { component->OpenWave("x.wav"); }), "Unable to open file 'x.wav'");
    // The null pointer has to get as far as the mixer. If the component dropped it, the planned
    // error would not be raised.
    FakeMixer::FailNext("FreeWave", "The given pointer was not valid");
    EXPECT_EQ(Error([&] { component->FreeWave(nullptr); }), "The given pointer was not valid");
}

TEST_F(ComponentCallsTest, OpenWaveLoadsFromAFileOfTheSession) {
    auto component = Make();
    EXPECT_NE(component->OpenWave("/some/folder/1.wav"), nullptr);
    FakeMixer::OpenWaveCall call = FakeMixer::LastOpenWave();
    EXPECT_EQ(call.session, FakeMixer::Handle());
    EXPECT_EQ(call.source, "/some/folder/1.wav");
    EXPECT_EQ(call.instance, nullptr);
    EXPECT_EQ(call.flags, OPENWAVE_FILE);
    // The inner call runs first, since its result is the argument of the outer one; that gives the
    // second OpenWave and then FreeWave.
    component->FreeWave(component->OpenWave("2.wav"));
    EXPECT_THAT(FakeMixer::Calls(), ElementsAre("OpenWave", "OpenWave", "FreeWave"));
}

// A form whose layout holds nothing but a mixer component, read as the toy reads its window.
class TMixerForm : public TForm {
public:
    explicit TMixerForm(TComponent* owner) : TForm(owner, "TMixerForm") {
        // Publishing ties the name used in the layout to this member, which is null until the
        // reader has created the component and stored it here.
        PublishField("WaveMix1", WaveMix1);
    }
    TWaveMix* WaveMix1 = nullptr;
};

// The given lines are appended right after the component's heading, so they are read as properties
// of WaveMix1 and not of the form.
std::unique_ptr<TMixerForm> ReadForm(const std::string& properties) {
    Application->Initialize();
    // Held by a unique_ptr, so an error raised while reading destroys the half-read form before
    // the caller sees the error.
    auto form = std::make_unique<TMixerForm>(nullptr);
    form->ReadLayoutText("[MixerForm : TMixerForm]\nClientWidth = 10\n\n[WaveMix1 : TWaveMix]\n" +
                         properties);
    return form;
}

// Properties are set in the order of their lines, not in a fixed one, so swapping two lines swaps
// the mixer calls. Values equal to the defaults are no change and add nothing after Init.
TEST_F(ComponentCallsTest, TheStoredOrderOfTheLayoutDecidesTheCalls) {
    struct LayoutCase {
        const char* name;
        const char* properties;
        Calls calls;
    };
    const LayoutCase cases[] = {
        {"claim first, then channels",
         "Activated = true\nChannels = 15\n",
         {"Init", "Activate 1", "OpenChannel 0 ONE", "OpenChannel 1 ONE", "OpenChannel 2 ONE",
          "OpenChannel 3 ONE"}},
        {"channels first, then claim",
         "Channels = 3\nActivated = true\n",
         {"Init", "OpenChannel 0 ONE", "OpenChannel 1 ONE", "Activate 1"}},
        {"stored as the defaults", "Activated = false\nChannels = 0\n", {"Init"}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the form is made, unlike in Make, because Init belongs to the calls
        // expected here. It also drops what the previous case's form called when it was destroyed.
        FakeMixer::Reset();
        auto form = ReadForm(c.properties);
        ASSERT_NE(form->WaveMix1, nullptr);
        EXPECT_EQ(form->WaveMix1->Name(), "WaveMix1");
        EXPECT_THAT(FakeMixer::Calls(), ElementsAreArray(c.calls));
    }
}

// 256 and -1 lie just outside the mask's range of 0 to 255 and must be refused rather than cut to
// a byte, which would turn them into 0 and 255. The others are a value of the wrong kind for each
// property and a property the component does not have.
TEST_F(ComponentCallsTest, TheLayoutRefusesWrongValues) {
    const char* faults[] = {"Channels = 256\n", "Channels = -1\n", "Channels = true\n",
                            "Activated = 1\n", "Volume = 3\n"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        EXPECT_THROW(ReadForm(fault), ELayoutError);
    }
}

// The mixer's text must come out as it is, not wrapped in a layout error. The first failure
// strikes while the component is being created, the second when it exists and its first property
// is set.
TEST_F(ComponentCallsTest, AMixerErrorWhileTheLayoutIsReadLeavesTheFormsCreation) {
    FakeMixer::FailNext("Init", "No wave output devices available");
    EXPECT_EQ(Error([] { ReadForm("Activated = true\nChannels = 15\n"); }),
              "No wave output devices available");
    FakeMixer::Reset();
    FakeMixer::FailNext("Activate 1", "Failed to open waveform output device #2");
    EXPECT_EQ(Error([] { ReadForm("Activated = true\nChannels = 15\n"); }),
              "Failed to open waveform output device #2");
}

} // namespace
