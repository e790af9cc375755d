// Session creation: defaults, "WAVEMIX.INI", the configuration record and the device checks.
#include "EngineFixture.h"

#include "mixer/Init.h"
#include "mixer/Pump.h"
#include "platform/heap/Heap.h"
#include "tests/support/Raised.h"
#include <wavemix/platform/messages/Messages.h>

namespace {

// Creates sessions under different settings files, devices and configuration records, then
// inspects the session record or the error raised. Loops over cases close one session before
// making the next, because creation is refused while one is current.
class InitTest : public EngineTest {
protected:
    // Answers the text of the error raised, or an empty string when creation succeeds. On an error
    // the assignment does not happen, so FHandle keeps its old value. config counts only when
    // useConfig is true.
    std::string InitError(const MixConfig* config = nullptr, bool useConfig = false) {
        return RaisedMessage(
            [&] { FHandle = useConfig ? WaveMixConfigInit(config) : WaveMixInit(); });
    }
};

TEST_F(InitTest, WithoutASettingsFileTheDefaultsHold) {
    FHandle = WaveMixInit();
    MixSession* s = Session();
    EXPECT_EQ(s, FHandle);
    EXPECT_EQ(s->HeadMagic, SESSION_MAGIC);
    EXPECT_EQ(s->TailMagic, SESSION_MAGIC);
    // The unary plus passes a promoted copy, since EXPECT_EQ takes references and a field of a
    // packed record cannot be bound to one.
    EXPECT_EQ(+s->OutputFormat.wf.wFormatTag, 1);
    EXPECT_EQ(+s->OutputFormat.wf.nChannels, 1);
    EXPECT_EQ(+s->OutputFormat.wf.nSamplesPerSec, 11025u);
    EXPECT_EQ(+s->OutputFormat.wf.nAvgBytesPerSec, 11025u);
    EXPECT_EQ(+s->OutputFormat.wf.nBlockAlign, 1);
    EXPECT_EQ(+s->OutputFormat.wBitsPerSample, 8);
    EXPECT_EQ(s->BlockCount, 3);
    EXPECT_EQ(s->BlockLength, 2048);
    EXPECT_EQ(s->RemixProc, &RemixBlocks);
    EXPECT_EQ(s->TrustDevicePosition, 0);
    EXPECT_EQ(s->DeviceId, 0);
    EXPECT_STREQ(s->DeviceName, "Manual Output");
    EXPECT_EQ(s->DeviceAllocated, 0);
    EXPECT_EQ(s->WaveOut, nullptr);
    EXPECT_EQ(s->OpenChannelCount, 0);
    // A closed channel holds the CHANNEL_CLOSED mark rather than null, which stands for an open
    // channel with nothing queued.
    for (PlayNode* slot : s->ChannelQueue)
        EXPECT_EQ(slot, CHANNEL_CLOSED);
    EXPECT_EQ(s->HeldRequests, nullptr);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    EXPECT_FALSE(ManualDevice::IsOpen());
}

struct IniCase {
    const char* name;
    std::string ini;
    MixConfig config; // Size 0: WaveMixInit
    WORD deviceChannels;
    LONG blockCount;
    LONG blockLength;
    DWORD rate;
    WORD channels;
    bool delayNewPlay;
    BYTE trust;
};

// Size 0 makes the loop below call WaveMixInit, so no record reaches the mixer in those rows.
constexpr MixConfig NoConfig{0, 0, 0, 0};

// Settings under the device's own name win over [default], and a rate in the record wins over the
// file's. The record counts with Size 10 but not 24, and its fields need their flags in the low 8
// bits, so 0x100 selects nothing. A record rate of 16 leaves the file's 22 standing.
TEST_F(InitTest, SettingsAndTheConfigurationRecordDecide) {
    const std::string dev = "[Manual Output]\n";
    // Block lengths follow different rules by section. The device section's 1001 is kept and 9000
    // is cut to 4096. In [default] the value is cut to 16 bits (66536 - 65536 = 1000) and rounded
    // down (1001 gives 1000); 3 rounds to nothing and yields the standard length, while 100 is
    // raised to 512, so the test for zero comes before the lower bound. With no length set it is
    // 2048 at 11025 and 4096 at 22050 or 44100.
    const IniCase cases[] = {
        {"blocks 1 held at 2", dev + "WaveBlocks=1\n", NoConfig, 2, 2, 2048, 11025, 1, false, 0},
        {"blocks 10 held at 6", dev + "WaveBlocks=10\n", NoConfig, 2, 6, 2048, 11025, 1, false, 0},
        {"blocks from the default section", "[default]\nWaveBlocks=5\n", NoConfig, 2, 5, 2048,
         11025, 1, false, 0},
        {"device section wins", "[default]\nWaveBlocks=5\n" + dev + "WaveBlocks=4\n", NoConfig, 2,
         4, 2048, 11025, 1, false, 0},
        {"length 1001 in the device section", dev + "WaveBlockLen=1001\n", NoConfig, 2, 3, 1001,
         11025, 1, false, 0},
        {"length 1001 in the default section", "[default]\nWaveBlockLen=1001\n", NoConfig, 2, 3,
         1000, 11025, 1, false, 0},
        {"length 3 in the default section counts as none", "[default]\nWaveBlockLen=3\n", NoConfig,
         2, 3, 2048, 11025, 1, false, 0},
        {"length 100 in the default section held at 512", "[default]\nWaveBlockLen=100\n", NoConfig,
         2, 3, 512, 11025, 1, false, 0},
        {"length above 4096 in the device section", dev + "WaveBlockLen=9000\n", NoConfig, 2, 3,
         4096, 11025, 1, false, 0},
        {"length only low 16 bits of the default", "[default]\nWaveBlockLen=66536\n", NoConfig, 2,
         3, 1000, 11025, 1, false, 0},
        {"rate code 22", dev + "SamplesPerSec=22\n", NoConfig, 2, 3, 4096, 22050, 1, false, 0},
        {"rate code 44 from the default section", "[default]\nSamplesPerSec=44\n", NoConfig, 2, 3,
         4096, 44100, 1, false, 0},
        {"rate code 16 is 11025", dev + "SamplesPerSec=16\n", NoConfig, 2, 3, 2048, 11025, 1, false,
         0},
        {"config rate 16 leaves the file's 22", dev + "SamplesPerSec=22\n",
         MixConfig{10, MIXCONFIG_USE_RATE, 0, 16}, 2, 3, 4096, 22050, 1, false, 0},
        {"config rate 44 beats the file", dev + "SamplesPerSec=22\n",
         MixConfig{10, MIXCONFIG_USE_RATE, 0, 44}, 2, 3, 4096, 44100, 1, false, 0},
        {"config rate without its flag", "", MixConfig{10, 0, 0, 44}, 2, 3, 2048, 11025, 1, false,
         0},
        {"stereo on a stereo device", "", MixConfig{10, MIXCONFIG_USE_CHANNELS, 2, 0}, 2, 3, 2048,
         11025, 2, false, 0},
        {"stereo refused by a mono device", "", MixConfig{10, MIXCONFIG_USE_CHANNELS, 2, 0}, 1, 3,
         2048, 11025, 1, false, 0},
        {"stereo flag beyond the low 8 bits", "", MixConfig{10, 0x100, 2, 0}, 2, 3, 2048, 11025, 1,
         false, 0},
        {"a record of the wrong size is ignored", "",
         MixConfig{24, MIXCONFIG_USE_CHANNELS | MIXCONFIG_USE_RATE, 2, 44}, 2, 3, 2048, 11025, 1,
         false, 0},
        {"stereo at 44100", "", MixConfig{10, MIXCONFIG_USE_CHANNELS | MIXCONFIG_USE_RATE, 2, 44},
         2, 3, 4096, 44100, 2, false, 0},
        {"remix 2 delays", dev + "Remix=2\n", NoConfig, 2, 3, 2048, 11025, 1, true, 0},
        {"remix 2 from the default section", "[default]\nRemix=2\n", NoConfig, 2, 3, 2048, 11025, 1,
         true, 0},
        {"remix 3 re-mixes", dev + "Remix=3\n", NoConfig, 2, 3, 2048, 11025, 1, false, 0},
        {"good position 1", dev + "GoodWavePos=1\n", NoConfig, 2, 3, 2048, 11025, 1, false, 1},
        {"good position keeps its low 8 bits", "[default]\nGoodWavePos=257\n", NoConfig, 2, 3, 2048,
         11025, 1, false, 1},
        {"names match without regard to case", "[MANUAL output]\nwaveblocks=6\n", NoConfig, 2, 6,
         2048, 11025, 1, false, 0},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and device must be in place before creation, which reads them. Installing fresh
        // options also keeps one row's channel count out of the next.
        WriteIni(c.ini);
        UseDevice({.channels = c.deviceChannels});
        FHandle = c.config.Size == 0 ? WaveMixInit() : WaveMixConfigInit(&c.config);
        MixSession* s = Session();
        EXPECT_EQ(s->BlockCount, c.blockCount);
        EXPECT_EQ(s->BlockLength, c.blockLength);
        EXPECT_EQ(+s->OutputFormat.wf.nSamplesPerSec, c.rate);
        EXPECT_EQ(+s->OutputFormat.wf.nChannels, c.channels);
        // Samples are 8-bit, so a frame has as many bytes as channels: stereo at 44100 gives 2,
        // and 88200 bytes a second.
        EXPECT_EQ(+s->OutputFormat.wf.nBlockAlign, c.channels);
        EXPECT_EQ(+s->OutputFormat.wf.nAvgBytesPerSec, c.rate * c.channels);
        // Remix=2 selects DelayNewPlay; 3 or no entry gives RemixBlocks.
        EXPECT_EQ(s->RemixProc, c.delayNewPlay ? &DelayNewPlay : &RemixBlocks);
        EXPECT_EQ(s->TrustDevicePosition, c.trust);
        WaveMixCloseSession(FHandle);
    }
}

// Device numbers run from 0 to count - 1. With two devices, 1 is taken as it is, and 2, one past
// the last, turns into -1, the number Windows gives its wave mapper.
TEST_F(InitTest, TheOutputDeviceNumberAndItsName) {
    struct DeviceCase {
        const char* name;
        std::string ini;
        UINT devices;
        // When set, the capabilities call fails and creation goes on with a substitute name. That
        // name also picks the settings section, which is why the row expects 5 blocks and not 3.
        bool capsFail;
        LONG deviceId;
        const char* deviceName;
        LONG blockCount;
    };
    const DeviceCase cases[] = {
        {"device 0 by default", "", 2, false, 0, "Manual Output", 3},
        {"device 1 as asked", "[general]\nWaveOutDevice=1\n", 2, false, 1, "Manual Output", 3},
        {"the device count selects the mapper", "[general]\nWaveOutDevice=2\n", 2, false, -1,
         "Manual Output", 3},
        {"unreadable capabilities", "[Unknown Device]\nWaveBlocks=5\n", 1, true, 0,
         "Unknown Device", 5},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        UseDevice({.deviceCount = c.devices});
        // The refusing row comes last, so no later row meets the refusal; TearDown lifts it.
        if (c.capsFail)
            ManualDevice::Refuse(ManualDevice::Call::Caps, MMSYSERR_BADDEVICEID);
        FHandle = WaveMixInit();
        EXPECT_EQ(Session()->DeviceId, c.deviceId);
        EXPECT_STREQ(Session()->DeviceName, c.deviceName);
        EXPECT_EQ(Session()->BlockCount, c.blockCount);
        WaveMixCloseSession(FHandle);
    }
}

// Windows keeps a product name in MAXPNAMELEN, 32, characters with the closing zero, which leaves
// 31 for the text.
TEST_F(InitTest, ALongProductNameIsCutTo31Characters) {
    UseDevice({.productName = "An output device with a very long product name"});
    FHandle = WaveMixInit();
    EXPECT_STREQ(
        Session()->DeviceName,
        std::string("An output device with a very long product name").substr(0, 31).c_str());
}

// A refused creation must raise its message, leave CurrentSession null and give back what it had
// taken, whatever the stage at which it stopped.
TEST_F(InitTest, RefusalsLeaveNoSession) {
    const std::string sync = std::string("Manual Output is a syncronous (blocking) wave output "
                                         "device.  This will not permit audio to play while other "
                                         "applications are running");
    const std::string incompatible = "Manual Output is not compatible with the realtime wavemixer";
    struct RefusalCase {
        const char* name;
        std::string ini;
        ManualDevice::Options device;
        // 0 leaves allocations alone; 1 makes the first one fail, which is the session record's.
        std::size_t failAllocation;
        std::string message;
    };
    const RefusalCase cases[] = {
        {"no device", "", {.deviceCount = 0}, 0, "No wave output devices available"},
        {"no memory for the record",
         "",
         {},
         1,
         "Unable to allocate memory for waveform data.  Try making more memory available by "
         "closing other applications."},
        {"a synchronous device", "", {.support = WAVECAPS_SYNC | WAVECAPS_SAMPLEACCURATE}, 0, sync},
        {"listed as not compatible", "[not compatible]\nManual Output=1\n", {}, 0, incompatible},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        UseDevice(c.device);
        // Counted after the settings and device are set up, so their blocks do not enter the
        // comparison. The failure is armed last so that it hits the mixer's allocation and not the
        // preparation's.
        const std::size_t liveBefore = LocalLiveBlocks();
        HeapFailAllocation(c.failAllocation);
        EXPECT_EQ(InitError(), c.message);
        HeapFailAllocation(0);
        EXPECT_EQ(CurrentSession, nullptr);
        EXPECT_EQ(LocalLiveBlocks(), liveBefore);
        FHandle = nullptr;
    }
    // Nothing was left behind: a session can be made afterwards.
    WriteIni("");
    UseDevice({});
    EXPECT_EQ(InitError(), "");
}

// The refusal must come before anything shared is reset: the queued play and the free node count
// are compared to show that the first session was not touched.
TEST_F(InitTest, ASecondSessionIsRefusedAndTheFirstPlaysOn) {
    StartWithChannels(1);
    MixWave* wave = MakeWave(Ramp(5000));
    Play(0, wave);
    PlayNode* queued = Session()->ChannelQueue[0];
    const int freeNodes = FreeNodeCount();
    hMixSession first = FHandle;
    EXPECT_EQ(InitError(), "Session already initialized");
    FHandle = first;
    EXPECT_EQ(CurrentSession, first);
    EXPECT_EQ(Session()->ChannelQueue[0], queued);
    EXPECT_EQ(FreeNodeCount(), freeNodes);
    // Three blocks of 2048 make 6144 bytes, past the play's 5000, so its end lies in the third
    // block and the notice is due once that has played.
    PlayBytes(3 * 2048);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{0, wave}}));
}

// The node pool outlives a session, so nodes in use at the close must be available again
// afterwards. The first two plays are held until the unheld third places them with it, and the
// fourth stays held: three nodes sit in channel queues and one in HeldRequests.
TEST_F(InitTest, AfterCloseANewSessionHasTheWholePool) {
    StartWithChannels(2);
    Play(0, MakeWave(Ramp(100)), PLAY_HOLD);
    Play(1, MakeWave(Ramp(100)), PLAY_HOLD);
    Play(0, MakeWave(Ramp(3000)));
    Play(1, MakeWave(Ramp(3000)), PLAY_HOLD);
    ASSERT_EQ(FreeNodeCount(), NODE_POOL_SIZE - 4);
    hMixSession old = FHandle;
    WaveMixCloseSession(old);
    FHandle = nullptr;
    // The closed handle must be turned away even while no new session exists. EXPECT_THROW would
    // not compare the text, hence the explicit catch.
    try {
        WaveMixActivate(old, 1);
        FAIL() << "a closed handle was taken";
    } catch (const EWaveMixError& e) {
        EXPECT_STREQ(e.what(), "Invalid Session handle");
    }
    FHandle = WaveMixInit();
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
    EXPECT_EQ(Session()->HeldRequests, nullptr);
    EXPECT_EQ(Session()->MixPosition, 0);
}

TEST_F(InitTest, TheCallbackClassIsRegisteredOnceAndFoundAgain) {
    FHandle = WaveMixInit();
    WaveMixCloseSession(FHandle);
    FHandle = WaveMixInit(); // the class exists already: creation goes on
    // Registering the name by hand is the probe: it returns 0 while the class exists, which shows
    // that closing a session does not unregister it, and the error code tells this cause from
    // others.
    WNDCLASSA again{};
    again.lpfnWndProc = CallbackWindowProc;
    again.lpszClassName = CALLBACK_CLASS_NAME;
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

} // namespace
