// Loading waves from files: formats converted on the way in, every failure with its message and
// nothing left open or allocated behind it, the short name, and freeing waves.
#include "LoadSession.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnwrittenFifo.h"

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Open file descriptors of the process: a failed load must close what it opened.
int OpenFileCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        // Also counts ".", ".." and the descriptor opendir uses itself. They are the same in each
        // call, so only differences between two counts mean anything.
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

struct GoodFile {
    const char* name;
    WORD outChannels;
    DWORD outRate;
    DWORD length; // converted bytes
};

class LoadGoodFile : public LoadSessionTest, public testing::WithParamInterface<GoodFile> {};

TEST_P(LoadGoodFile, ConvertsToTheSessionFormatAndKeepsTheSourceFormat) {
    const GoodFile c = GetParam();
    // The output format has to be set before the load, as the wave is converted while it is read.
    SetOutput(c.outChannels, c.outRate);
    const std::string image = ReadFileString(WaveFixture(c.name));
    MixWave* wave = Open(WaveFixture(c.name));
    EXPECT_EQ(wave->Header.dwBufferLength, c.length);
    EXPECT_NE(wave->Header.lpData, nullptr);
    EXPECT_EQ(wave->Header.dwUser, 0u);
    EXPECT_EQ(wave->Header.dwFlags, 0u);
    EXPECT_EQ(wave->Header.dwLoops, 0u);
    // The fmt data starts at byte 20 when that chunk comes first: 12 bytes of RIFF header and form
    // type, then 8 bytes of chunk id and size.
    EXPECT_EQ(std::memcmp(&wave->Format, image.data() + 20, sizeof(PCMWAVEFORMAT)), 0)
        << "Format holds the 16 bytes of the fmt chunk as stored";
    WaveMixFreeWave(Session, wave);
}

// Rates change by a whole factor, the remainder dropped. 800 samples at 8000 stay 800 at 11025
// (factor 1) and become 4000 at 44100 (5.5 taken as 5). 1000 mono samples at 11025 become 4000
// bytes in stereo at 22050: twice for the rate, twice for the channels. The last file's 101 bytes
// show that an odd length is kept.
INSTANTIATE_TEST_SUITE_P(Fixtures, LoadGoodFile,
                         testing::Values(GoodFile{"pcm_1ch_8bit_11025.wav", 1, 11025, 1000},
                                         GoodFile{"pcm_2ch_8bit_11025.wav", 1, 11025, 500},
                                         GoodFile{"pcm_1ch_8bit_8000.wav", 1, 11025, 800},
                                         GoodFile{"pcm_1ch_16bit_22050.wav", 1, 11025, 1102},
                                         GoodFile{"pcm_2ch_16bit_44100.wav", 1, 11025, 11025},
                                         GoodFile{"pcm_2ch_16bit_44100.wav", 2, 44100, 88200},
                                         GoodFile{"pcm_1ch_8bit_11025.wav", 2, 22050, 4000},
                                         GoodFile{"pcm_1ch_8bit_8000.wav", 1, 44100, 4000},
                                         GoodFile{"fmt_18_bytes.wav", 1, 11025, 200},
                                         GoodFile{"fmt_40_bytes.wav", 1, 11025, 200},
                                         GoodFile{"odd_chunk_with_pad.wav", 1, 11025, 101}),
                         [](const testing::TestParamInfo<GoodFile>& param) {
                             std::string name = param.param.name;
                             // A test name may hold only letters, digits and underscores, so the
                             // extension is cut at the dot. The output format is appended because
                             // some files appear more than once and names must be unique, as in
                             // "pcm_2ch_16bit_44100_to_2ch_44100".
                             name = name.substr(0, name.find('.')) + "_to_" +
                                    std::to_string(param.param.outChannels) + "ch_" +
                                    std::to_string(param.param.outRate);
                             return name;
                         });

TEST_F(LoadSessionTest, AFileInTheOutputFormatKeepsTheBufferItWasReadInto) {
    MixWave* wave = Open(WaveFixture("pcm_1ch_8bit_11025.wav"));
    EXPECT_EQ(HeapAllocationCount(), 2u) << "the record and the samples, nothing more";
    std::string expected;
    // The fixture is a ramp that wraps at 256, so sample 999 is 231. A lost or shifted byte shows
    // up at once.
    for (int i = 0; i < 1000; ++i)
        expected.push_back(static_cast<char>(i % 256));
    EXPECT_EQ(Samples(wave), expected);
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadSessionTest, ExtendedFormatChunksAreSkippedToTheSamples) {
    for (const char* name : {"fmt_18_bytes.wav", "fmt_40_bytes.wav", "odd_chunk_with_pad.wav"}) {
        SCOPED_TRACE(name);
        MixWave* wave = Open(WaveFixture(name));
        const std::string samples = Samples(wave);
        // The samples are a ramp from 0, so reading from the wrong offset already fails at index
        // 0. RIFF pads a chunk of odd length with one byte that its size does not include;
        // forgetting it would shift the ramp by one. ASSERT stops at the first mismatch instead of
        // reporting every later one.
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(static_cast<BYTE>(samples[i]), i % 256) << "at " << i;
        WaveMixFreeWave(Session, wave);
    }
}

TEST_F(LoadSessionTest, StereoSixteenBitSamplesArriveAveragedInMono) {
    MixWave* wave = Open(WaveFixture("pcm_2ch_16bit_44100.wav"));
    // Frame 0: left -32768 and right 1000 - 32768 give 0 and 3 as 8-bit samples; the first
    // output frame averages source frames 0 to 3.
    auto eight = [](int frame, int channel) {
        const int value = (frame * 37 + 1000 * channel) % 65536 - 32768;
        // The shift drops the low byte and rounds down, for negative values too; adding 128 turns
        // the signed result into an unsigned 8-bit sample with silence at 128.
        return (value >> 8) + 128;
    };
    // The sum is taken around silence, which matters for rounding. The four mono samples are 1, 2,
    // 2 and 2, or -127, -126, -126 and -126 from 128; they add up to -505, a quarter is -126 after
    // truncation towards zero, and the result is 2. Averaging the unsigned values would give 7 / 4
    // = 1.
    int sum = 0;
    for (int frame = 0; frame < 4; ++frame)
        sum += (eight(frame, 0) + eight(frame, 1)) / 2 - 128;
    EXPECT_EQ(static_cast<BYTE>(wave->Header.lpData[0]), sum / 4 + 128);
    WaveMixFreeWave(Session, wave);
}

struct BrokenFile {
    const char* name;
    const char* message;
};

class LoadBrokenFile : public LoadSessionTest, public testing::WithParamInterface<BrokenFile> {};

TEST_P(LoadBrokenFile, FailsWithItsMessageAndLeavesNothingBehind) {
    // Counted right before the load, so a difference afterwards can come only from that load.
    const int files = OpenFileCount();
    EXPECT_EQ(OpenError(WaveFixture(GetParam().name).c_str()), GetParam().message);
    EXPECT_EQ(OpenFileCount(), files) << "the file was not closed";
}

// The messages also fix the order of the checks. data_before_fmt.wav gives the same message as a
// file without samples, since a data chunk counts only after the format chunk. An empty data chunk
// has a message of its own, and a size beyond the end of the file is a read failure whether it is
// slightly or hugely too large.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadBrokenFile,
    testing::Values(BrokenFile{"format_tag_2.wav", "The file is not a PCM file"},
                    BrokenFile{"format_tag_3.wav", "The file is not a PCM file"},
                    BrokenFile{"riff_avi_form.wav", "This is not a WAVE file"},
                    BrokenFile{"not_riff.wav", "This is not a WAVE file"},
                    BrokenFile{"one_byte.wav", "This is not a WAVE file"},
                    BrokenFile{"no_fmt_chunk.wav", "WAVE file is corrupted"},
                    BrokenFile{"fmt_truncated.wav", "Failed to read format chunk"},
                    BrokenFile{"data_before_fmt.wav", "WAVE file has no data chunk"},
                    BrokenFile{"no_data_chunk.wav", "WAVE file has no data chunk"},
                    BrokenFile{"data_empty.wav", "The data chunk has no data"},
                    BrokenFile{"data_larger_than_file.wav", "Failed to read data chunk"},
                    BrokenFile{"data_claims_2gib.wav", "Failed to read data chunk"},
                    BrokenFile{"data_claims_4gib.wav", "Failed to read data chunk"},
                    BrokenFile{"pcm_1ch_24bit_11025.wav", "File format not supported"},
                    BrokenFile{"pcm_3ch_8bit_11025.wav", "File format not supported"}),
    [](const testing::TestParamInfo<BrokenFile>& param) {
        std::string name = param.param.name;
        // The name alone is enough here, as each file is listed once.
        return name.substr(0, name.find('.'));
    });

TEST_F(LoadSessionTest, ADataChunkClaimingMoreThanTheFileIsRefusedBeforeAllocating) {
    EXPECT_EQ(OpenError(WaveFixture("data_claims_2gib.wav").c_str()), "Failed to read data chunk");
    // A count of 2 would mean that the claimed 2 GiB had been asked of the heap before the size
    // was compared with the file.
    EXPECT_EQ(HeapAllocationCount(), 1u) << "only the wave record was allocated";
}

TEST_F(LoadSessionTest, AMissingFileNamesTheFileAsGiven) {
    // The path holds a ".." on purpose: the message must repeat the text as passed in, not a
    // resolved path.
    const std::string relative = "no/such/dir/../missing.wav";
    EXPECT_EQ(OpenError(relative.c_str()), "Failed to open wave file " + relative);
    // An empty name is an ordinary missing file, and the message then ends in its space.
    EXPECT_EQ(OpenError(""), "Failed to open wave file ");
}

TEST_F(LoadSessionTest, AFifoFailsToOpenAtOnce) {
    const TempFolder folder("mixer-load");
    const std::string name = folder.File("pipe.wav");
    {
        // Freed after a while with a whole wave, which a wrong reader would then load.
        UnwrittenFifo fifo(name, ReadFileString(WaveFixture("pcm_1ch_8bit_11025.wav")));
        // Must stop the test: without the pipe the load would fail with the very same message, and
        // the expectations below would pass without testing anything.
        ASSERT_TRUE(fifo.Made());
        // Opening a FIFO for reading normally blocks until some process opens it for writing,
        // which would hang the caller of the mixer.
        EXPECT_EQ(OpenError(name.c_str()), "Failed to open wave file " + name);
        EXPECT_FALSE(fifo.Rescued()) << "the open waited for a writer";
    }
}

TEST_F(LoadSessionTest, AnyFlagsWithoutResourceOrMemoryReadAFile) {
    // A file is the default source, so 0 and bits with no meaning to the loader, 8 and 0x100, must
    // work just like OPENWAVE_FILE.
    for (DWORD flags : {DWORD{0}, OPENWAVE_FILE, DWORD{8}, DWORD{0x100}}) {
        SCOPED_TRACE(flags);
        MixWave* wave = Open(WaveFixture("pcm_1ch_8bit_11025.wav"), flags);
        EXPECT_EQ(wave->Header.dwBufferLength, 1000u);
        WaveMixFreeWave(Session, wave);
    }
}

TEST_F(LoadSessionTest, TheNameIsTheFirstFifteenCharactersOfTheSource) {
    const std::string path = WaveFixture("pcm_1ch_8bit_11025.wav");
    MixWave* wave = Open(path);
    // The directories count as part of the source, so a long path leaves its start in the name and
    // not the file's own name.
    EXPECT_EQ(std::string(wave->Name), path.substr(0, 15));
    WaveMixFreeWave(Session, wave);

    // A short relative name is kept whole.
    const std::string cwd = std::string(LUMEKO_SOURCE_DIR) + "/tests/fixtures/wave";
    char previous[4096];
    // The working directory belongs to the whole process. It is saved here and put back directly
    // after the load, before anything else can depend on it.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    wave = Open("fmt_18_bytes.wav");
    EXPECT_EQ(chdir(previous), 0);
    // "fmt_18_bytes.wav" has 16 characters, one more than the name holds, so its last letter is
    // dropped.
    EXPECT_STREQ(wave->Name, "fmt_18_bytes.wa");
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadSessionTest, ADeviceRefusingTheOutputFormatFailsEveryLoadFirst) {
    ManualDevice::Refuse(ManualDevice::Call::Query, WAVERR_BADFORMAT, 0, 0);
    // Taken as a starting value because the session may have queried the device already; only the
    // increase counts.
    const unsigned queries = ManualDevice::CallCounts().queries;
    // The apostrophe is the single byte B4. The escape ends there because the "t" after it is not
    // a hexadecimal digit.
    const std::string message = "The waveform device can\xB4t play this format";
    EXPECT_EQ(OpenError(WaveFixture("pcm_1ch_8bit_11025.wav").c_str()), message);
    EXPECT_EQ(OpenError("missing.wav"), message) << "asked before the source is looked at";
    // Two loads give two queries, so a refusal is not remembered. That is why the same file loads
    // below once the device stops refusing.
    EXPECT_EQ(ManualDevice::CallCounts().queries, queries + 2) << "asked on every call";
    EXPECT_EQ(HeapAllocationCount(), 0u);
    EXPECT_FALSE(ManualDevice::IsOpen());
    ManualDevice::StopRefusing();
    MixWave* wave = Open(WaveFixture("pcm_1ch_8bit_11025.wav"));
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadSessionTest, AnInvalidHandleIsRefusedBeforeAnything) {
    for (hMixSession handle : {static_cast<hMixSession>(nullptr), Session + 1}) {
        try {
            WaveMixOpenWave(handle, WaveFixture("pcm_1ch_8bit_11025.wav").c_str(), nullptr, 0);
            ADD_FAILURE() << "accepted";
        } catch (const EWaveMixError& e) {
            EXPECT_EQ(e.Message(), "Invalid Session handle");
        }
    }
    // Zero allocations show that the handle is checked even before the wave record is made.
    EXPECT_EQ(HeapAllocationCount(), 0u);
}

TEST_F(LoadSessionTest, EveryAllocationThatFailsGivesTheMemoryMessageAndLeaksNothing) {
    // The record, the samples, then one buffer per conversion step (width, channels, rate); 16-bit
    // stereo into mono at a quarter of its rate goes in one pass, with one buffer.
    struct Case {
        const char* file;
        WORD outChannels;
        DWORD outRate;
        std::size_t allocations;
    };
    // The first file needs all three steps, 16 to 8 bits, mono to stereo and 22050 to 11025, so 2
    // + 3 = 5 allocations. The second does its conversion in one pass, so 2 + 1 = 3. A change to
    // the conversion steps has to change these counts.
    for (Case c : {Case{"pcm_1ch_16bit_22050.wav", 2, 11025, 5},
                   Case{"pcm_2ch_16bit_44100.wav", 1, 11025, 3}}) {
        SetOutput(c.outChannels, c.outRate);
        for (std::size_t failing = 1; failing <= c.allocations; ++failing) {
            SCOPED_TRACE(testing::Message() << c.file << ", allocation " << failing);
            HeapFailAllocation(failing);
            EXPECT_EQ(OpenError(WaveFixture(c.file).c_str()), MIX_MEMORY_MESSAGE);
            // Compared inside the loop, so a leak is reported with the allocation whose failure
            // caused it.
            EXPECT_EQ(GlobalLiveBlocks(), Baseline);
        }
        // Arms the allocation after the last expected one. The load must now succeed, which proves
        // that the counts above are not too small.
        HeapFailAllocation(c.allocations + 1);
        MixWave* wave = Open(WaveFixture(c.file));
        HeapCountAllocations();
        WaveMixFreeWave(Session, wave);
    }
}

// Debian's own sounds: 16-bit mono at 48000 samples per second.
class LoadSystemSound : public LoadSessionTest, public testing::WithParamInterface<const char*> {};

TEST_P(LoadSystemSound, HasTheConvertedLengthOfItsDataChunk) {
    const std::string path = std::string("/usr/share/sounds/alsa/") + GetParam();
    const std::string image = ReadFileString(path);
    ASSERT_GE(image.size(), 44u) << path << " is missing (package alsa-utils)";
    // With a 16-byte fmt chunk the header is 12 + 8 + 16 = 36 bytes; the data chunk's id follows
    // at 36, its size at 40 and the samples at 44. The fixed offsets below hold only for this
    // layout.
    ASSERT_EQ(image.compare(36, 4, "data"), 0) << "a plain 44-byte header";
    DWORD dataSize = 0;
    // RIFF sizes are little-endian, so copying the bytes directly gives the value on a
    // little-endian machine.
    std::memcpy(&dataSize, image.data() + 40, 4);
    const DWORD samples = dataSize / 2;

    struct Output {
        WORD channels;
        DWORD rate;
        DWORD length;
    };
    // 48000 is divided by whole factors: 4.35 counts as 4 for 11025, 2.18 as 2 for 22050, and 1.09
    // as 1 for 44100, which leaves the length alone. The order in samples / 2 * 2 matters: 101
    // samples make 50 frames and so 100 bytes in stereo, not 101.
    for (Output out : {Output{1, 11025, samples / 4}, Output{2, 22050, samples / 2 * 2},
                       Output{1, 44100, samples}}) {
        SCOPED_TRACE(out.rate);
        SetOutput(out.channels, out.rate);
        MixWave* wave = Open(path);
        EXPECT_EQ(wave->Header.dwBufferLength, out.length);
        // Format still describes the source, even though the buffer now holds samples at the
        // output rate.
        EXPECT_EQ(wave->Format.wf.nSamplesPerSec, 48000u);
        WaveMixFreeWave(Session, wave);
    }
}

INSTANTIATE_TEST_SUITE_P(AlsaUtils, LoadSystemSound,
                         testing::Values("Front_Center.wav", "Front_Left.wav", "Noise.wav",
                                         "Rear_Right.wav"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
