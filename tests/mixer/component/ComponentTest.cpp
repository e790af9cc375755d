// The mixer component with the real mixer on the manually clocked device: the toy's sounds
// play through it, its channel mask opens the mixer's channels, one session at a time, finish
// notices, and what its destruction leaves.
#include "mixer/MixMemory.h"
#include "mixer/MixRecords.h"
#include "mixer/component/TWaveMix.h"
#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ManualSession.h"
#include "tests/support/Raised.h"
#include <wavemix/platform/messages/Messages.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One finish notice as the window procedure received it: the message's first parameter taken as
// the channel, its second as the wave. The defaulted comparison lets ElementsAre match whole
// notices.
struct Notice {
    WPARAM channel;
    MixWave* wave;
    bool operator==(const Notice&) const = default;
};

// A single list for the process, because a window procedure gets no pointer to the running test.
// It outlives each test, so SetUp empties it.
std::vector<Notice>& Notices() {
    static std::vector<Notice> notices;
    return notices;
}

// Keeps MM_WOM_DONE and answers 0 for it; other messages take the default handling, so they never
// show up in Notices().
LRESULT RecordNotice(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == MM_WOM_DONE) {
        Notices().push_back(Notice{first, reinterpret_cast<MixWave*>(second)});
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

// A control whose window is made the first time its handle is asked for.
class NoticeControl : public TNotifyControl {
public:
    // Destroys the window only if a play or a test asked for it. The control has to outlive the
    // plays that name it, since their notices go to this window.
    ~NoticeControl() {
        if (FWindow != nullptr)
            DestroyWindow(FWindow);
    }
    HWND Handle() override {
        if (FWindow == nullptr) {
            // The static makes the registration happen once per process, however many controls the
            // tests create; registering the same class name again would fail. The result is kept,
            // so each control that makes a window checks it.
            static const bool registered = [] {
                WNDCLASSA windowClass{};
                windowClass.lpfnWndProc = RecordNotice;
                windowClass.lpszClassName = "ComponentTestNotices";
                return RegisterClassA(&windowClass) != 0;
            }();
            EXPECT_TRUE(registered);
            FWindow = CreateWindowExA(0, "ComponentTestNotices", "", 0, 0, 0, 0, 0, nullptr,
                                      nullptr, nullptr, nullptr);
        }
        return FWindow;
    }
    // Looks without calling Handle(), which would create the very window the question is about.
    bool HasWindow() const { return FWindow != nullptr; }

private:
    HWND FWindow = nullptr;
};

// Answers the raised message, or a marker text when the call succeeds. A test comparing it with a
// message therefore also fails when nothing was raised.
std::string Error(const std::function<void()>& call) {
    return RaisedMessage(call, "(nothing raised)");
}

// The sample bytes of a RIFF WAVE file of the simple kind the toy's sounds are.
std::vector<BYTE> Samples(const std::filesystem::path& file) {
    const std::vector<char> bytes = ReadFileBytes(file);
    // Walks the chunks after the 12-byte RIFF/WAVE header. Each has a 4-byte name, a 4-byte size
    // and then its data, so the loop goes on only while a whole 8-byte chunk header is left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        // The size is little-endian, so it is built from the highest byte down: bytes 10 27 00 00
        // (hex) give 39 * 256 + 16 = 10000. The cast keeps bytes above 127 from counting as
        // negative where char is signed.
        for (int i = 3; i >= 0; --i)
            size = size * 256 +
                   static_cast<unsigned char>(bytes[at + 4 + static_cast<std::size_t>(i)]);
        if (std::string(&bytes[at], 4) == "data")
            return std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        // Chunks are padded to an even length: a chunk at 12 with 5 data bytes is followed by one
        // at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    // Without a data chunk the answer is empty, which the length checks in the first test would
    // catch.
    return {};
}

// a from the stream's start summed with b from `offset` on, as 8-bit samples sum.
std::vector<BYTE> Mix(const std::vector<BYTE>& a, const std::vector<BYTE>& b, std::size_t offset) {
    // Long enough for whichever sound ends last; 128 is silence in unsigned 8-bit sound.
    std::vector<BYTE> out(std::max(a.size(), offset + b.size()), 128);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Sums the distances from silence, then clamps: 200 and 100 give 128 + 72 - 28 = 172,
        // while 250 and 200 give 322, cut to 255. Testing i >= offset first matters because i -
        // offset is unsigned and would wrap.
        int v = 128 + (i < a.size() ? a[i] - 128 : 0) +
                (i >= offset && i - offset < b.size() ? b[i - offset] - 128 : 0);
        out[i] = static_cast<BYTE>(std::clamp(v, 0, 255));
    }
    return out;
}

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { Notices().clear(); }

    void TearDown() override {
        FComponent.reset();
        Pump();
    }

    // The component as the toy's layout leaves it: device claimed, channels 0 to 3 open.
    TWaveMix& Start() {
        // FComponent must be empty here: make_unique builds the new component before the
        // assignment destroys the old one, and a second component cannot be made while the first
        // has its session.
        FComponent = std::make_unique<TWaveMix>(nullptr);
        FComponent->SetActivated(true);
        FComponent->SetChannels(15);
        return *FComponent;
    }

    static std::string Sound(const char* name) {
        return std::string(LUMEKO_SOURCE_DIR) + "/resources/sounds/" + name;
    }

    // Repeats until a call dispatches nothing, because handling one message may post another.
    static void Pump() {
        while (DispatchPendingMessages() > 0) {
        }
    }

    // Lets the device play everything, refill after refill, and answers what it played.
    static std::vector<BYTE> PlayToTheEnd() {
        // Drops what was played earlier, so the answer holds only the bytes played from this call
        // on.
        ManualDevice::ClearPlayed();
        // Pump() lets the mixer react to finished buffers and PlayAll() plays what is queued. A
        // round that plays nothing ends the loop only if another Pump() queues nothing new. The
        // limit of 1000 rounds stops a mixer that keeps refilling from hanging the test.
        for (int round = 0; round < 1000; ++round) {
            Pump();
            if (ManualDevice::PlayAll() == 0) {
                Pump();
                if (ManualDevice::QueuedBytes() == 0)
                    break;
            }
        }
        return ManualDevice::Played();
    }

    // A slot holds CHANNEL_CLOSED, or else the channel's queue of plays. An open channel with
    // nothing to play has a null slot and still counts as open.
    static std::vector<bool> OpenChannels() {
        std::vector<bool> open;
        for (PlayNode* slot : CurrentSession->ChannelQueue)
            open.push_back(slot != CHANNEL_CLOSED);
        return open;
    }

    // No "WAVEMIX.INI" of the machine's; the component makes the session.
    ManualSession FMixer{"component-test"};
    std::unique_ptr<TWaveMix> FComponent;
};

// What the device played began with `expected` and was silence after it.
void ExpectStream(const std::vector<BYTE>& played, const std::vector<BYTE>& expected) {
    // Must stop the helper when the stream is too short: std::equal and the tail below would
    // otherwise read past the end of it.
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_THAT(std::vector<BYTE>(played.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                                  played.end()),
                Each(128));
}

TEST_F(ComponentTest, TheToysSoundsPlayTogetherOnTheirChannels) {
    TWaveMix& mixer = Start();
    MixWave* sigh = mixer.OpenWave(Sound("1.wav").c_str());
    MixWave* sob = mixer.OpenWave(Sound("2.wav").c_str());
    const std::vector<BYTE> sighBytes = Samples(Sound("1.wav"));
    const std::vector<BYTE> sobBytes = Samples(Sound("2.wav"));
    ASSERT_GT(sighBytes.size(), 5000u);
    ASSERT_GT(sobBytes.size(), 5000u);

    // The second play starts after the output already mixed for the first, while the first
    // still sounds: they overlap.
    mixer.Play(0, sigh, nullptr, 0, 0);
    // How far the mixer has already mixed the first sound, and so the offset at which the second
    // one joins. It has to be read before the second play, which may move it. At 0 the sounds
    // would start together, and from the first sound's length on they would not overlap, hence the
    // two checks.
    const auto mixed = static_cast<std::size_t>(CurrentSession->MixPosition);
    ASSERT_GT(mixed, 0u);
    ASSERT_LT(mixed, sighBytes.size());
    mixer.Play(1, sob, nullptr, 0, 0);
    ExpectStream(PlayToTheEnd(), Mix(sighBytes, sobBytes, mixed));

    mixer.FreeWave(sigh);
    mixer.FreeWave(sob);
}

TEST_F(ComponentTest, PlaysOnOneChannelFollowEachOther) {
    TWaveMix& mixer = Start();
    MixWave* sigh = mixer.OpenWave(Sound("1.wav").c_str());
    const std::vector<BYTE> once = Samples(Sound("1.wav"));

    mixer.Play(0, sigh, nullptr, 0, 0);
    mixer.Play(0, sigh, nullptr, 0, 0);
    // The second play must begin on the very next sample: any gap or overlap at the join shifts
    // the stream and fails the comparison.
    std::vector<BYTE> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    ExpectStream(PlayToTheEnd(), twice);
    mixer.FreeWave(sigh);
}

TEST_F(ComponentTest, TheMaskOpensAndClosesTheMixersChannels) {
    TWaveMix& mixer = Start();
    MixWave* sob = mixer.OpenWave(Sound("2.wav").c_str());
    // Bit n of the mask stands for channel n, so 15 (binary 1111) opens channels 0 to 3 and leaves
    // 4 closed for the refused play below.
    EXPECT_THAT(OpenChannels(), ElementsAre(1, 1, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(Error([&] { mixer.Play(4, sob, nullptr, 0, 0); }),
              "The specified channel was not open");
    mixer.Play(3, sob, nullptr, 0, 0);

    mixer.SetChannels(255);
    EXPECT_THAT(OpenChannels(), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1));
    EXPECT_NE(CurrentSession->ChannelQueue[3], nullptr); // channel 3 kept its play
    mixer.Play(7, sob, nullptr, 0, 0);

    // Closes channel 7 while its play is still queued; channel 3, open in both masks, must keep
    // its own.
    mixer.SetChannels(15);
    EXPECT_THAT(OpenChannels(), ElementsAre(1, 1, 1, 1, 0, 0, 0, 0));
    EXPECT_NE(CurrentSession->ChannelQueue[3], nullptr);

    // 9 is binary 1001: channels 1 and 2 close between two that stay open.
    mixer.SetChannels(9);
    EXPECT_THAT(OpenChannels(), ElementsAre(1, 0, 0, 1, 0, 0, 0, 0));
    mixer.SetChannels(0);
    EXPECT_THAT(OpenChannels(), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
    // The session counts its open channels apart from the slots, so the two have to agree.
    EXPECT_EQ(CurrentSession->OpenChannelCount, 0);
    mixer.FreeWave(sob);
}

TEST_F(ComponentTest, ASecondComponentFailsAndTheFirstPlaysOn) {
    TWaveMix& mixer = Start();
    MixWave* sigh = mixer.OpenWave(Sound("1.wav").c_str());
    mixer.Play(0, sigh, nullptr, 0, 0);
    MixSession* session = CurrentSession;

    TComponent owner(nullptr);
    EXPECT_EQ(Error([&] { new TWaveMix(&owner); }), "Session already initialized");
    // The owner must not keep a pointer to a component whose constructor raised, or it would later
    // destroy an object that no longer exists.
    EXPECT_EQ(owner.ComponentCount(), 0);
    // The failed attempt must neither replace the first component's session nor close its device;
    // the stream below shows that the sound is unharmed too.
    EXPECT_EQ(CurrentSession, session);
    EXPECT_TRUE(ManualDevice::IsOpen());

    ExpectStream(PlayToTheEnd(), Samples(Sound("1.wav")));
    mixer.FreeWave(sigh);
}

TEST_F(ComponentTest, OnlyAPlayWithANotifyControlIsReportedFinished) {
    TWaveMix& mixer = Start();
    MixWave* sigh = mixer.OpenWave(Sound("1.wav").c_str());
    MixWave* sob = mixer.OpenWave(Sound("2.wav").c_str());
    NoticeControl control;
    EXPECT_FALSE(control.HasWindow());

    mixer.Play(1, sob, &control, 0, 0);
    EXPECT_TRUE(control.HasWindow()); // made when the play needed it
    mixer.Play(0, sigh, nullptr, 0, 0);
    mixer.Play(2, sigh, nullptr, 0, 0);
    PlayToTheEnd();
    // Three plays finished but one notice arrived, carrying the channel and wave of the play that
    // named the control. PlayToTheEnd() pumps the messages, so a stray notice would be in the list
    // by now.
    EXPECT_THAT(Notices(), ElementsAre(Notice{1, sob}));

    mixer.FreeWave(sigh);
    mixer.FreeWave(sob);
}

TEST_F(ComponentTest, DestroyingWithPlaysQueuedTakesEverythingDown) {
    NoticeControl control;
    {
        TWaveMix& mixer = Start();
        MixWave* sigh = mixer.OpenWave(Sound("1.wav").c_str());
        MixWave* sob = mixer.OpenWave(Sound("2.wav").c_str());
        for (LONG channel = 0; channel < 3; ++channel)
            mixer.Play(channel, channel == 1 ? sob : sigh, &control, 0, 0);
        ManualDevice::Play(1000);
        Pump();
        ASSERT_EQ(LoadedWaves.size(), 2u);
        ManualDevice::ClearPlayed();
        FComponent.reset();
    }
    // The waves left loaded went with their session (the memory checker sees no leak).
    EXPECT_THAT(LoadedWaves, IsEmpty());
    EXPECT_EQ(CurrentSession, nullptr);
    EXPECT_EQ(DeviceOwner, nullptr);
    EXPECT_FALSE(ManualDevice::IsOpen());
    EXPECT_EQ(ManualDevice::CallCounts().closes, 1u);
    Pump();
    EXPECT_EQ(ManualDevice::PlayAll(), 0u);
    EXPECT_THAT(Notices(), IsEmpty());

    // The next component gets a fresh session and the device again.
    TWaveMix& again = Start();
    MixWave* sigh = again.OpenWave(Sound("1.wav").c_str());
    again.Play(0, sigh, nullptr, 0, 0);
    ExpectStream(PlayToTheEnd(), Samples(Sound("1.wav")));
    again.FreeWave(sigh);
}

TEST_F(ComponentTest, ClaimFailuresAndMissingDevices) {
    // The device refuses an open with code 4, which comes back in the message. The refusal is used
    // up by that attempt, so the second SetActivated below succeeds.
    ManualDevice::Refuse(ManualDevice::Call::Open, 4);
    auto component = std::make_unique<TWaveMix>(nullptr);
    EXPECT_EQ(Error([&] { component->SetActivated(true); }),
              "Failed to open waveform output device #4");
    // A failed claim leaves the component inactive and the device without an owner, so the same
    // component can try again.
    EXPECT_FALSE(component->Activated());
    EXPECT_EQ(DeviceOwner, nullptr);
    component->SetActivated(true);
    EXPECT_TRUE(component->Activated());
    EXPECT_TRUE(ManualDevice::IsOpen());
    component.reset();
    EXPECT_FALSE(ManualDevice::IsOpen());

    ManualDevice::Options none;
    // With no devices the constructor itself raises, before any claim, and neither the owner nor
    // the global session may keep a trace of it.
    none.deviceCount = 0;
    ManualDevice::Install(none);
    TComponent owner(nullptr);
    EXPECT_EQ(Error([&] { new TWaveMix(&owner); }), "No wave output devices available");
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(CurrentSession, nullptr);
}

TEST_F(ComponentTest, APlayBeforeTheClaimOrWithoutAWaveIsRefused) {
    FComponent = std::make_unique<TWaveMix>(nullptr);
    // Opening channels and loading a wave work without the device; only the play needs the claim.
    FComponent->SetChannels(15);
    MixWave* sigh = FComponent->OpenWave(Sound("1.wav").c_str());
    EXPECT_EQ(Error([&] { FComponent->Play(0, sigh, nullptr, 0, 0); }),
              "Wave device not allocated, call WaveMixActivate(hMixSession,TRUE)");
    FComponent->SetActivated(true);
    EXPECT_EQ(Error([&] { FComponent->Play(0, nullptr, nullptr, 0, 0); }),
              "nil wave pointer passed to WaveMixPlay!");
    EXPECT_EQ(Error([&] { FComponent->FreeWave(nullptr); }), "The given pointer was not valid");
    // Checks only that a missing file raises something, leaving the wording open.
    EXPECT_NE(Error([&] { FComponent->OpenWave((FMixer.Folder() / "missing.wav").c_str()); }),
              "(nothing raised)");
    FComponent->FreeWave(sigh);
}

// A form whose layout holds a mixer component, read by the form library's layout reader.
class TSoundForm : public TForm {
public:
    // Publishing ties the name in the layout to the member, which stays null until the layout
    // reader has made the component.
    explicit TSoundForm(TComponent* owner) : TForm(owner, "TSoundForm") {
        PublishField("WaveMix1", WaveMix1);
    }
    TWaveMix* WaveMix1 = nullptr;
};

TEST_F(ComponentTest, AStoredLayoutMakesTheComponentReadyToPlay) {
    Application->Initialize();
    auto form = std::make_unique<TSoundForm>(nullptr);
    // Each section names an object and its class. The reader has to apply Activated and Channels
    // as the setters would, leaving the component in the state Start() gives.
    form->ReadLayoutText("[SoundForm : TSoundForm]\nClientWidth = 10\n\n"
                         "[Button : TBitBtn]\nCaption = \"x\"\n\n"
                         "[WaveMix1 : TWaveMix]\nActivated = true\nChannels = 15\n");
    ASSERT_NE(form->WaveMix1, nullptr);
    EXPECT_TRUE(form->WaveMix1->Activated());
    EXPECT_EQ(form->WaveMix1->Channels(), 15);
    EXPECT_TRUE(ManualDevice::IsOpen());
    EXPECT_THAT(OpenChannels(), ElementsAre(1, 1, 1, 1, 0, 0, 0, 0));

    MixWave* sob = form->WaveMix1->OpenWave(Sound("2.wav").c_str());
    form->WaveMix1->Play(1, sob, nullptr, 0, 0);
    ExpectStream(PlayToTheEnd(), Samples(Sound("2.wav")));
    form->WaveMix1->FreeWave(sob);

    form.reset(); // the form destroys its components, the mixer's among them
    EXPECT_EQ(CurrentSession, nullptr);
    EXPECT_FALSE(ManualDevice::IsOpen());
}

} // namespace
