// The backends chosen by WAVEOUT_DRIVER besides ALSA: none, null and the WAV recorder.
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Tests choose the backend through WAVEOUT_DRIVER before their first waveOut call, then open
// FDevice with FWindow as its callback, so finished blocks come back as window messages that the
// test has to pump for.
class BackendsTest : public ::testing::Test {
protected:
    // The reset comes first because waveOutClose refuses while blocks are still queued. After
    // Close() the handle is null and this is skipped. Clearing the variable keeps one test's
    // backend from reaching the next test in the process.
    void TearDown() override {
        if (FDevice != nullptr) {
            waveOutReset(FDevice);
            EXPECT_EQ(waveOutClose(FDevice), MMSYSERR_NOERROR);
        }
        unsetenv("WAVEOUT_DRIVER");
    }
    MMRESULT Open(const PCMWAVEFORMAT& format) {
        return waveOutOpen(&FDevice, WAVE_MAPPER, AsFormat(format), FWindow.Callback(), 0,
                           CALLBACK_WINDOW);
    }
    // Does no reset, so the blocks must have finished or been reset before. Setting FDevice to
    // null keeps TearDown from closing the same handle twice.
    void Close() {
        ASSERT_EQ(waveOutClose(FDevice), MMSYSERR_NOERROR);
        FDevice = nullptr;
    }
    TestBlock& Write(std::size_t length, BYTE first) {
        return WriteTestBlock(FDevice, FBlocks, length, first);
    }
    // The count runs over the whole test, not since the last wait: a test that has seen 4 messages
    // waits for 5 to get one more.
    bool WaitForMessages(std::size_t count) {
        return PumpMessagesUntil([&] { return FWindow.DoneHeaders().size() >= count; }, 10000);
    }
    DWORD Position() {
        MMTIME t{};
        t.wType = TIME_BYTES;
        waveOutGetPosition(FDevice, &t, sizeof t);
        return t.u.cb;
    }

    SpyWindow FWindow;
    HWAVEOUT FDevice = nullptr;
    // The device holds pointers to queued headers. With unique_ptr a block keeps its address when
    // the vector grows, and TearDown closes the device before the blocks are destroyed.
    std::vector<std::unique_ptr<TestBlock>> FBlocks;
};

TEST_F(BackendsTest, NoneAndUnknownDriversHaveNoDevice) {
    // Besides none and an unknown name, a driver with a malformed argument counts as no device:
    // wav without a file path, and null with an argument it does not take.
    for (const char* driver : {"none", "no-such-driver", "wav", "wav:", "null:extra"}) {
        setenv("WAVEOUT_DRIVER", driver, 1);
        EXPECT_EQ(waveOutGetNumDevs(), 0u) << driver;
        WAVEOUTCAPS caps{};
        EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
        PCMWAVEFORMAT f = Pcm(1, 11025, 8);
        EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, AsFormat(f), 0, 0, WAVE_FORMAT_QUERY),
                  MMSYSERR_BADDEVICEID);
        EXPECT_EQ(Open(f), MMSYSERR_BADDEVICEID) << driver;
    }
}

TEST_F(BackendsTest, NullPlaysAtAboutRealTimeAndReportsEveryBlock) {
    setenv("WAVEOUT_DRIVER", "null", 1);
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    ASSERT_EQ(Open(Pcm(1, 11025, 8)), MMSYSERR_NOERROR);
    auto start = Clock::now();
    TestBlock& a = Write(1103, 0); // a tenth of a second each
    TestBlock& b = Write(1103, 0);
    TestBlock& c = Write(1102, 0);
    ASSERT_TRUE(WaitForMessages(3));
    auto took = Clock::now() - start;
    // 3308 bytes at 11025 bytes a second last 300 ms; the lower bound allows 20 ms less.
    EXPECT_GE(took, std::chrono::milliseconds(280));
    EXPECT_LT(took, std::chrono::seconds(3)); // coarse: a loaded machine is slow, never fast
    EXPECT_EQ(FWindow.DoneHeaders(), (std::vector<const void*>{&a.header, &b.header, &c.header}));
    EXPECT_EQ(Position(), 3308u);
}

TEST_F(BackendsTest, NullHoldsWhilePausedAndHandsEverythingBackOnReset) {
    setenv("WAVEOUT_DRIVER", "null", 1);
    ASSERT_EQ(Open(Pcm(2, 22050, 16)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(FDevice), MMSYSERR_NOERROR);
    TestBlock& a = Write(8820, 0); // 50 ms
    // A full second at 88200 bytes a second, long enough to be still unfinished when the pause
    // after the first block arrives.
    TestBlock& b = Write(88200, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Position(), 0u);
    EXPECT_FALSE(WaveHeaderDone(&a.header));
    ASSERT_EQ(waveOutRestart(FDevice), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(FWindow.DoneHeaders().front(), &a.header);
    ASSERT_EQ(waveOutPause(FDevice), MMSYSERR_NOERROR);
    DWORD held = Position();
    EXPECT_GE(held, 8820u);
    EXPECT_EQ(held % 4, 0u) << "whole frames";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Position(), held);
    ASSERT_EQ(waveOutReset(FDevice), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaveHeaderDone(&b.header));
    EXPECT_EQ(Position(), 0u);
    ASSERT_TRUE(WaitForMessages(2));
}

class WavRecorderTest : public BackendsTest {
protected:
    void SetUp() override {
        FDir = FTemp.Folder().string();
        FPath = FDir + "/out.wav";
        setenv("WAVEOUT_DRIVER", ("wav:" + FPath).c_str(), 1);
    }
    void TearDown() override { BackendsTest::TearDown(); }
    // Reads the file afresh on each call, so it can be checked while the device is open. A plain
    // char may be signed, and 200 would then widen to -56.
    std::vector<BYTE> File() const {
        const std::vector<char> bytes = ReadFileBytes(FPath);
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }
    // Little-endian and without a bounds check: the caller makes sure of at + 4 bytes. In hex, 36
    // 05 00 00 gives 0x36 + 0x500 = 1334. The top byte is widened first, so that it is not shifted
    // into an int's sign bit.
    static DWORD Dword(const std::vector<BYTE>& f, std::size_t at) {
        return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (DWORD(f[at + 3]) << 24);
    }
    static WORD Word(const std::vector<BYTE>& f, std::size_t at) {
        return static_cast<WORD>(f[at] | (f[at + 1] << 8));
    }
    // Checks the 44-byte header against the format and the data size; answers the data.
    static std::vector<BYTE> Data(const std::vector<BYTE>& f, const PCMWAVEFORMAT& format,
                                  DWORD dataBytes, bool padded) {
        EXPECT_GE(f.size(), 44u);
        // EXPECT_GE goes on after a failure, so this return is what keeps the reads below inside
        // the vector.
        if (f.size() < 44)
            return {};
        EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
        // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44, but counts the pad:
        // 1345 data bytes give 36 + 1345 + 1 = 1382, while the data size at 40 stays 1345.
        EXPECT_EQ(Dword(f, 4), 36 + dataBytes + (padded ? 1 : 0));
        EXPECT_EQ(std::memcmp(f.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(Dword(f, 16), 16u);
        EXPECT_EQ(Word(f, 20), WAVE_FORMAT_PCM);
        EXPECT_EQ(Word(f, 22), format.wf.nChannels);
        EXPECT_EQ(Dword(f, 24), format.wf.nSamplesPerSec);
        EXPECT_EQ(Dword(f, 28), format.wf.nAvgBytesPerSec);
        EXPECT_EQ(Word(f, 32), format.wf.nBlockAlign);
        EXPECT_EQ(Word(f, 34), format.wBitsPerSample);
        EXPECT_EQ(std::memcmp(f.data() + 36, "data", 4), 0);
        EXPECT_EQ(Dword(f, 40), dataBytes);
        EXPECT_EQ(f.size(), 44 + dataBytes + (padded ? 1 : 0));
        // Leaves the pad byte out, and stops at the end of a file that is too short, so the
        // caller's comparison fails instead of reading past it.
        return std::vector<BYTE>(f.begin() + 44,
                                 f.begin() + 44 + std::min<std::size_t>(dataBytes, f.size() - 44));
    }

    TempFolder FTemp{"waveout-wav"};
    std::string FDir;
    std::string FPath;
};

TEST_F(WavRecorderTest, WritesExactlyTheBytesPlayedInOrderWithAHeaderRightAtEveryStep) {
    PCMWAVEFORMAT format = Pcm(1, 22050, 8);
    ASSERT_EQ(Open(format), MMSYSERR_NOERROR);
    TestBlock& a = Write(333, 7);
    TestBlock& b = Write(1000, 90);
    // An empty block adds no bytes but still gets its message, so four are awaited for 333 + 1000
    // + 0 + 1 = 1334 bytes.
    TestBlock& c = Write(0, 0);
    TestBlock& d = Write(1, 200);
    ASSERT_TRUE(WaitForMessages(4));
    std::vector<BYTE> expected;
    for (const TestBlock* t : {&a, &b, &c, &d})
        expected.insert(expected.end(), t->data.begin(), t->data.end());

    // Before the close, as a killed process would leave it.
    EXPECT_EQ(Data(File(), format, 1334, false), expected);
    Close();
    EXPECT_EQ(Data(File(), format, 1334, false), expected);

    // Opened again in the same format, the recording carries on after what is there; an odd
    // size gets its pad byte at the close, and loses it again when more follows.
    ASSERT_EQ(Open(format), MMSYSERR_NOERROR);
    TestBlock& e = Write(11, 1);
    ASSERT_TRUE(WaitForMessages(5));
    Close();
    expected.insert(expected.end(), e.data.begin(), e.data.end());
    EXPECT_EQ(Data(File(), format, 1345, true), expected);
    ASSERT_EQ(Open(format), MMSYSERR_NOERROR);
    TestBlock& g = Write(5, 50);
    ASSERT_TRUE(WaitForMessages(6));
    Close();
    expected.insert(expected.end(), g.data.begin(), g.data.end());
    // 1345 + 5 = 1350: the new bytes start where the pad byte stood.
    EXPECT_EQ(Data(File(), format, 1350, false), expected);

    // Another format starts a new file.
    PCMWAVEFORMAT stereo16 = Pcm(2, 44100, 16);
    ASSERT_EQ(Open(stereo16), MMSYSERR_NOERROR);
    TestBlock& f = Write(4000, 3);
    ASSERT_TRUE(WaitForMessages(7));
    Close();
    EXPECT_EQ(Data(File(), stereo16, 4000, false), f.data);
}

TEST_F(WavRecorderTest, KeepsWhatPlayedBeforeAResetAndRecordsOneDeviceAtATime) {
    PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    ASSERT_EQ(Open(format), MMSYSERR_NOERROR);
    HWAVEOUT second = nullptr;
    EXPECT_EQ(waveOutOpen(&second, 0, AsFormat(format), 0, 0, 0), MMSYSERR_ALLOCATED);
    TestBlock& a = Write(110250, 0); // ten seconds: reset long before the end
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(waveOutReset(FDevice), MMSYSERR_NOERROR);
    // Taken before the close, when no pad byte has been added yet, so everything after the header
    // is audio.
    DWORD played = static_cast<DWORD>(File().size() - 44);
    EXPECT_GT(played, 0u);
    EXPECT_LT(played, 110250u);
    Close();
    auto file = File();
    DWORD data = Dword(file, 40);
    EXPECT_EQ(data, played);
    // The recording must be the beginning of the block, cut where the reset fell, which may leave
    // an odd size.
    EXPECT_EQ(Data(file, format, data, data % 2 == 1),
              std::vector<BYTE>(a.data.begin(), a.data.begin() + data));
}

TEST_F(WavRecorderTest, AFileThatCannotBeWrittenRefusesTheOpen) {
    setenv("WAVEOUT_DRIVER", ("wav:" + FDir + "/no/such/folder.wav").c_str(), 1);
    // The device is still counted: the path is only tried by the open.
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    EXPECT_NE(Open(Pcm(1, 11025, 8)), MMSYSERR_NOERROR);
    EXPECT_EQ(FDevice, nullptr);
}

} // namespace
