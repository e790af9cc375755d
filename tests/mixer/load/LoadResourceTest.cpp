// Loading waves from "WAVE" resources and from memory images.
#include "LoadSession.h"

#include "platform/mmio/Mmio.h"
#include "platform/resources/Resources.h"
#include "tests/support/Files.h"
#include "tests/support/MixerCalls.h"

#include <vector>

namespace {

class LoadResource : public LoadSessionTest {
protected:
    void SetUp() override {
        LoadSessionTest::SetUp();
        Module = GetModuleHandleA("mixerwaves");
        // A null module means the program's own resources, so going on without this one would make
        // the tests search the wrong place.
        ASSERT_NE(Module, nullptr);
    }
    HMODULE Module = nullptr;
};

TEST_F(LoadResource, ByNumberIsNamedAfterTheNumber) {
    // A numeric resource id is carried in the pointer itself and cannot be read as text, so the
    // wave's name is built from the number.
    MixWave* wave = WaveMixOpenWave(Session, MAKEINTRESOURCEA(7), Module, OPENWAVE_RESOURCE);
    EXPECT_EQ(wave->Header.dwBufferLength, 1000u);
    EXPECT_STREQ(wave->Name, "res#7");
    WaveMixFreeWave(Session, wave);

    // 65535 is the largest 16-bit id; its name takes 9 characters, well within the 15 kept.
    wave = WaveMixOpenWave(Session, MAKEINTRESOURCEA(65535), Module, OPENWAVE_RESOURCE);
    EXPECT_STREQ(wave->Name, "res#65535") << "the longest such name";
    EXPECT_EQ(wave->Header.dwBufferLength, 11025u);
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadResource, ByNameIsNamedAfterItsFirstFifteenCharacters) {
    MixWave* wave = Open("CHIME", OPENWAVE_RESOURCE, Module);
    EXPECT_STREQ(wave->Name, "CHIME");
    EXPECT_EQ(wave->Header.dwBufferLength, 800u);
    WaveMixFreeWave(Session, wave);

    wave = Open("A_VERY_LONG_RESOURCE_NAME", OPENWAVE_RESOURCE, Module);
    // The first 15 of 25 characters; the lookup itself still used the full name, otherwise nothing
    // would have been found.
    EXPECT_STREQ(wave->Name, "A_VERY_LONG_RES");
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadResource, NoModuleSearchesTheProgramsOwnResources) {
    MixWave* wave = Open("OWNSOUND", OPENWAVE_RESOURCE, nullptr);
    EXPECT_EQ(wave->Header.dwBufferLength, 500u);
    WaveMixFreeWave(Session, wave);
    // CHIME exists in the other module, so this failure shows that a null module is not widened to
    // a search through all of them.
    EXPECT_EQ(OpenError("CHIME", OPENWAVE_RESOURCE, nullptr),
              "Failed to open \"WAVE\" resource CHIME");
}

TEST_F(LoadResource, TheResourceBitWinsOverTheOthers) {
    // Each value has the resource bit set next to others. The source is then a resource name,
    // which the memory path would misread as an MMIOINFO.
    for (DWORD flags : {OPENWAVE_RESOURCE | OPENWAVE_MEMORY, DWORD{7}, DWORD{0xFF}}) {
        SCOPED_TRACE(flags);
        MixWave* wave = Open("CHIME", flags, Module);
        EXPECT_EQ(wave->Header.dwBufferLength, 800u);
        WaveMixFreeWave(Session, wave);
    }
}

TEST_F(LoadResource, AMissingOneIsNamedInTheMessage) {
    // The error text gives the bare number, unlike the wave's name, which would put "res#" in
    // front of it.
    EXPECT_EQ(OpenError(MAKEINTRESOURCEA(101), OPENWAVE_RESOURCE, Module),
              "Failed to open \"WAVE\" resource 101");
    EXPECT_EQ(OpenError("NOSUCH", OPENWAVE_RESOURCE, Module),
              "Failed to open \"WAVE\" resource NOSUCH");
    EXPECT_EQ(OpenError("NOTWAVE", OPENWAVE_RESOURCE, Module),
              "Failed to open \"WAVE\" resource NOTWAVE")
        << "a resource of another type is not a wave";
}

TEST_F(LoadResource, ABrokenOneReportsWhatIsWrongWithIt) {
    // Resource 8 is found and opened, so the error comes from reading its chunks and has the same
    // text as for a file.
    EXPECT_EQ(OpenError(MAKEINTRESOURCEA(8), OPENWAVE_RESOURCE, Module),
              "WAVE file has no data chunk");
}

TEST_F(LoadSessionTest, AMemoryImageLoadsAndMayBeDiscardedAfterwards) {
    std::vector<char> image = ReadFileBytes(WaveFixture("pcm_2ch_16bit_44100.wav"));
    MMIOINFO info = MemoryImage(image);
    // A copy of the whole record, so that any field the load moves or fills in, such as a buffer
    // position, is noticed by the comparison.
    const MMIOINFO before = info;
    MixWave* wave = WaveMixOpenWave(Session, AsSource(info), nullptr, OPENWAVE_MEMORY);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0) << "the caller's record is unchanged";
    EXPECT_EQ(wave->Header.dwBufferLength, 11025u);
    const std::string samples = Samples(wave);
    // Overwritten before it is released, because freed memory may keep its old content for a
    // while. A wave still pointing into the image would now differ from the samples saved above.
    std::fill(image.begin(), image.end(), '\x55');
    image.clear();
    image.shrink_to_fit();
    EXPECT_EQ(Samples(wave), samples) << "the wave keeps nothing of the image";
    // The name is the description's first bytes read as text (its flags, here all zero).
    EXPECT_STREQ(wave->Name, "");
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadSessionTest, AMemoryImageIsReadWhateverFileBitIsSet) {
    std::vector<char> image = ReadFileBytes(WaveFixture("pcm_1ch_8bit_11025.wav"));
    MMIOINFO info = MemoryImage(image);
    MixWave* wave =
        WaveMixOpenWave(Session, AsSource(info), nullptr, OPENWAVE_MEMORY | OPENWAVE_FILE);
    EXPECT_EQ(wave->Header.dwBufferLength, 1000u);
    WaveMixFreeWave(Session, wave);
}

TEST_F(LoadSessionTest, AMemoryImageThatCannotBeOpenedGivesTheOpenError) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.cchBuffer = 100; // and no buffer: an invalid parameter (code 288) to the open
    // The texts of the two open errors differ: this one has no space after the equals sign, while
    // the one for resources does. Both are compared exactly.
    EXPECT_EQ(OpenError(AsSource(info), OPENWAVE_MEMORY),
              "Failed to open memory file, mmioOpen error=288.#13May need to make sure memory "
              "is read-write");
}

TEST_F(LoadSessionTest, ABrokenMemoryImageReportsWhatIsWrongWithIt) {
    struct Case {
        const char* name;
        const char* message;
    };
    // Images go through the same checks as files, the claimed size included: 2 GiB is measured
    // against the image's length before any samples are copied.
    for (Case c : {Case{"data_before_fmt.wav", "WAVE file has no data chunk"},
                   Case{"data_claims_2gib.wav", "Failed to read data chunk"},
                   Case{"one_byte.wav", "This is not a WAVE file"}}) {
        SCOPED_TRACE(c.name);
        // The record made from it refers to this buffer, so the vector has to live until the load
        // returns.
        std::vector<char> image = ReadFileBytes(WaveFixture(c.name));
        MMIOINFO info = MemoryImage(image);
        EXPECT_EQ(OpenError(AsSource(info), OPENWAVE_MEMORY), c.message);
    }
}

} // namespace
