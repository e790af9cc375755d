/*
 * Tests reading integers from INI text at three levels: parsing a number, finding a key in a text,
 * and finding and reading a file. The file tests share a fixture that saves the variables WINDIR,
 * XDG_CONFIG_HOME and HOME, gives each test an empty folder, and undoes both afterwards. In
 * between, a test writes its files and points the variables at them before it reads. The
 * environment belongs to the whole process, so these tests cannot run side by side in threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/profile/Profile.h"
#include "platform/profile/ProfileText.h"

namespace {

namespace fs = std::filesystem;

// Leading blanks are skipped, one minus sign is accepted and a plus sign is not, and digits are
// read up to the first other character. So 12abc gives 12 and 0x10 gives 0. Values that are too
// large wrap: 4294967295 is 2^32-1 and reads as -1 once cast to int.
TEST(ProfileInt, ParsesLikeTheClassicReader) {
    struct Case {
        const char* text;
        int expected;
    } const cases[] = {
        {"42", 42},
        {"  7", 7},
        {"\t-12", -12},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"--5", 0},
        {"+5", 0},
        {"0x10", 0},
        {"3 4", 3},
        {" - 5", 0},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967296", 0},
        {"99999999999999999999", 1661992959}, // wraps modulo 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(ParseProfileInt(c.text)), c.expected) << '"' << c.text << '"';
}

// Begins with a UTF-8 byte order mark, changes from CRLF to LF line ends at [default], and ends
// without a newline. The blanks around Spaced and Key belong to no name, and the unclosed bracket
// still opens a section.
const char* const Sample = "\xEF\xBB\xBF"
                           "orphan=5\r\n"
                           "; a comment line\r\n"
                           "\r\n"
                           "[General]\r\n"
                           "WaveOutDevice = 2\r\n"
                           "  ; WaveBlocks=9\r\n"
                           "no equals sign here\r\n"
                           "Empty=\r\n"
                           "[not compatible]   trailing words\r\n"
                           "SB Live! Wave Out=1\r\n"
                           "[default]\n"
                           "Remix=2\n"
                           "remix=3\n"
                           "WaveBlockLen=1001 bytes\n"
                           "[general]\n"
                           "WaveOutDevice=7\n"
                           "Late=8\n"
                           "[ Spaced ]\n"
                           "Key = -4\n"
                           "[Unclosed\n"
                           "x=6";

TEST(ProfileText, FindsEntriesByCaseInsensitiveSectionAndKey) {
    struct Case {
        const char* section;
        const char* key;
        int expected; // 999: the default
    } const cases[] = {
        {"general", "waveoutdevice", 2}, // first entry wins over the later section
        {"GENERAL", "WaveOutDevice", 2},
        {"general", "WaveBlocks", 999}, // commented out, even when indented
        {"general", "Late", 8},         // a repeated section adds its keys
        {"general", "Empty", 0},        // present but empty: 0, not the default
        {"general", "orphan", 999},     // entries before any section belong to none
        {"not compatible", "sb live! wave out", 1},
        {"not compatible", "SB Live!", 999},
        {"default", "Remix", 2},
        {"default", "WaveBlockLen", 1001},
        {"default", "GoodWavePos", 999},
        {"Spaced", "key", -4},
        {"Unclosed", "x", 6},
        {"missing", "Remix", 999},
        {"", "orphan", 999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(ProfileIntFromText(Sample, c.section, c.key, 999)), c.expected)
            << "[" << c.section << "] " << c.key;
    // The lookup returns the whole value; it is the integer parse that stops at the blank and
    // gives 1001.
    EXPECT_EQ(FindProfileValue(Sample, "default", "WaveBlockLen"),
              std::optional<std::string_view>("1001 bytes"));
}

TEST(ProfileText, OddInputsGiveTheDefault) {
    // The default is -7 rather than 0 so that a missing entry cannot be mistaken for an empty one,
    // which reads as 0.
    const char* const texts[] = {"", "[", "]", "=", "[a]=", "\n\n\n", "[a]\n=5", "[a", "\r"};
    for (const char* t : texts) {
        EXPECT_EQ(static_cast<int>(ProfileIntFromText(t, "a", "k", -7)), -7) << t;
    }
    // A key may not be empty, but a section with an empty key line does not hide the rest.
    EXPECT_EQ(static_cast<int>(ProfileIntFromText("[a]\n=5\nk=3", "a", "k", -7)), 3);
}

// Points the settings folder somewhere of our own for one test and puts the variables back.
class ProfileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"WINDIR", "XDG_CONFIG_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            // Copied at once because a later setenv may invalidate the pointer. An unset variable
            // is kept as nullopt, apart from an empty one, so that TearDown can unset it again.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        root = fs::temp_directory_path() /
               ("lumeko-profile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    fs::path Write(const fs::path& folder, const std::string& name, const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    // The bare name has no folder, so the variables decide where it is looked for.
    static int Read(const char* section, const char* key, int def) {
        return static_cast<int>(GetPrivateProfileIntA(section, key, def, "WAVEMIX.INI"));
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    fs::path root;
};

TEST_F(ProfileFolder, WindirIsSearchedFirstAndTheFileNameCaseIsIgnored) {
    Write(root / "windows", "wavemix.ini", "[default]\nWaveBlocks=5\n");
    Write(root / "xdg", "WAVEMIX.INI", "[default]\nWaveBlocks=6\n");
    setenv("WINDIR", (root / "windows").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 5);
    EXPECT_EQ(Read("default", "Remix", 1), 1);
    EXPECT_EQ(ResolveProfilePath("WAVEMIX.INI"), (root / "windows" / "wavemix.ini").string());
}

TEST_F(ProfileFolder, WindirWithoutTheFileGivesDefaultsNotAnotherFolder) {
    fs::create_directories(root / "windows");
    Write(root / "xdg", "WAVEMIX.INI", "[default]\nWaveBlocks=6\n");
    setenv("WINDIR", (root / "windows").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    // The 6 in the xdg folder must not show through: once WINDIR names a folder, no other one is
    // asked.
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 3);
}

TEST_F(ProfileFolder, WithoutWindirXdgThenHomeConfig) {
    Write(root / "xdg", "WaveMix.ini", "[default]\nWaveBlocks=6\n");
    Write(root / "home" / ".config", "WAVEMIX.INI", "[default]\nWaveBlocks=4\n");
    unsetenv("WINDIR");
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    // Both folders hold the file, so 6 shows that XDG_CONFIG_HOME goes before HOME, whose .config
    // folder serves only once the other is unset.
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 6);
    setenv("WINDIR", "", 1); // empty counts as unset
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 4);
}

TEST_F(ProfileFolder, MissingFileOrFolderOrADirectoryOfThatNameGiveTheDefault) {
    setenv("WINDIR", (root / "nowhere").c_str(), 1);
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 3);
    // A directory that bears the file's name must count as no file, also for the path lookup.
    fs::create_directories(root / "windows" / "WAVEMIX.INI");
    setenv("WINDIR", (root / "windows").c_str(), 1);
    EXPECT_EQ(Read("default", "WaveBlocks", -9), -9);
    EXPECT_EQ(ResolveProfilePath("WAVEMIX.INI"), "");
}

TEST_F(ProfileFolder, ReadingNeverWritesOrCreates) {
    fs::path file = Write(root / "windows", "WAVEMIX.INI", "[default]\nWaveBlocks=5\n");
    setenv("WINDIR", (root / "windows").c_str(), 1);
    // Taken before the reads. The missing section and key asked for below must not be added to the
    // file, and the single folder entry at the end rules out a new file.
    auto before = fs::last_write_time(file);
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(Read("default", "WaveBlocks", 3), 5);
    EXPECT_EQ(Read("new section", "NewKey", 3), 3);
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "windows"), fs::directory_iterator()), 1);
    ::chmod(file.c_str(), 0644);
}

TEST_F(ProfileFolder, NameWithAFolderIsUsedAsItStands) {
    fs::path file = Write(root / "elsewhere", "my.ini", "[s]\nk=12\n");
    setenv("WINDIR", (root / "windows").c_str(), 1);
    // WINDIR names a folder without this file, so 12 can only come from the given path.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("s", "k", 0, file.c_str())), 12);
}

TEST_F(ProfileFolder, AFifoSwappedInAfterTheCheckIsNotWaitedOn) {
    // The name is checked, then opened: a FIFO put in its place in between must not hold the
    // reader, which nothing would ever release. A thread swaps a file and a FIFO in and out
    // while the reader reads; a read that waits ends the test by the alarm.
    const fs::path folder = root / "windows";
    Write(folder, "file", "[default]\nWaveBlocks=5\n");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    setenv("WINDIR", folder.c_str(), 1);
    std::atomic<bool> done{false};
    // The thread uses folder and done by reference, so it has to be joined before the test
    // returns.
    std::thread swapper([&] {
        const fs::path ini = folder / "WAVEMIX.INI";
        for (bool fifo = false; !done; fifo = !fifo) {
            // A hard link keeps both in the folder, so the swap never runs out of either.
            const fs::path next = folder / (fifo ? "fifo" : "file");
            std::error_code ignored;
            fs::create_hard_link(next, folder / "next", ignored);
            // Renaming replaces the old entry in one step, so a reader finds either the old or the
            // new one and no gap between them.
            fs::rename(folder / "next", ini, ignored);
        }
    });
    ::alarm(60);
    int fives = 0;
    for (int i = 0; i < 3000; ++i) {
        const int value = Read("default", "WaveBlocks", 3);
        // 5 comes from the file; 3 is the default, for a FIFO or a name that is not there yet. An
        // ASSERT would return early here and destroy the thread unjoined, which ends the program.
        EXPECT_TRUE(value == 5 || value == 3) << value;
        fives += value == 5;
    }
    ::alarm(0);
    // Must come before join, or the thread would go on swapping forever.
    done = true;
    swapper.join();
    // Without this, a run that met nothing but the FIFO would pass.
    EXPECT_GT(fives, 0) << "the file was never read";
}

} // namespace
