/*
 * Pins down the play record's file format and its behaviour on errors, using real files in
 * temporary folders. Read tests feed fixed bytes to ReadPlayRecord and compare the whole struct,
 * starting from marker values so that untouched fields show. Write tests compare exact bytes or
 * read the record back, and then check that no extra file remains. Cases that need a file size
 * limit or another user run in a child process, because those changes must not reach the remaining
 * tests. The last test covers ExecutableFolder on its own.
 */
#include "app/flow/ExecutableFolder.h"
#include "app/flow/MyDat.h"

#include "tests/support/TempFolder.h"
#include "tests/support/UnwrittenFifo.h"
#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// GoogleTest finds this by the argument's type, so it has to stand in the global namespace beside
// tmy and not in the unnamed one below. PrintToString shows control bytes in the memo as escapes,
// which keeps a stray CR or LF visible in a failure message.
void PrintTo(const tmy& my, std::ostream* out) {
    *out << "{memo " << testing::PrintToString(my.memo) << ", " << my.runs << ", " << my.keep1
         << ", " << my.keep2 << ", " << my.keep3 << "}";
}

namespace {

// Values no reading could produce by accident, to see which fields a failed read touched.
const tmy Untouched{"untouched", 111, 222, 333, 444};

// Starts from Untouched, so a 0 in an expected result means that the read really stored 0. A field
// it skipped would still hold 111, 222, 333 or 444.
tmy Read(const std::string& bytes) {
    TempFolder folder;
    folder.Write("my.dat", bytes);
    tmy my = Untouched;
    ReadPlayRecord(my, folder.File("my.dat"));
    return my;
}

struct ReadCase {
    const char* what;
    // A std::string and not a C string, because one case has a zero byte inside its memo and is
    // built with an explicit length.
    std::string bytes;
    tmy expected;
};

// The memo runs to the first CR. Each number then skips blanks and empty lines, takes one token
// and drops the rest of its line; numbers missing at the end of the file become 0. So "m\r\n1 2
// 3\r\n4\r\n" gives 1, skips "2 3", gives 4, then 0 and 0. A token stops at 32 bytes: after 32
// zeros the 7 is dropped with its line, and 8 is the next number. Literals are split after \x1a
// because a following "c" or "3" would be taken into the escape.
const ReadCase ReadCases[] = {
    {"as written", "memo\r\n3\r\n4\r\n5\r\n6\r\n", {"memo", 3, 4, 5, 6}},
    {"empty file", "", {"", 0, 0, 0, 0}},
    {"memo only, no line end", "only", {"only", 0, 0, 0, 0}},
    {"first two lines", "m\r\n7\r\n", {"m", 7, 0, 0, 0}},
    {"negative start count", "\r\n-5\r\n0\r\n0\r\n0\r\n", {"", -5, 0, 0, 0}},
    {"blanks, tabs and trailing words",
     "m\r\n   12\r\n\t3 apples\r\n4\tpears\r\n  5   \r\n",
     {"m", 12, 3, 4, 5}},
    {"blank lines between numbers",
     "m\r\n\r\n\r\n1\r\n \r\n\r\n2\r\n\r\n3\r\n\r\n4",
     {"m", 1, 2, 3, 4}},
    {"numbers on one line: the rest of the line is skipped",
     "m\r\n1 2 3\r\n4\r\n",
     {"m", 1, 4, 0, 0}},
    {"LF-only line ends make it all memo", "a\n1\n2\n3\n4\n", {"a\n1\n2\n3\n4\n", 0, 0, 0, 0}},
    {"lone LF stays in memo", "a\nb\r\n9", {"a\nb", 9, 0, 0, 0}},
    {"CR without LF ends a line too", "m\r1\r2\r3\r4\r", {"m", 1, 2, 3, 4}},
    {"Ctrl-Z in memo ends the file",
     "ab\x1a"
     "c\r\n5\r\n",
     {"ab", 0, 0, 0, 0}},
    {"Ctrl-Z inside a number ends the file",
     "m\r\n1\r\n2\x1a"
     "3\r\n4\r\n",
     {"m", 1, 2, 0, 0}},
    {"signs and hexadecimal",
     "m\r\n+7\r\n$1f\r\n$7FFFFFFF\r\n-2147483648\r\n",
     {"m", 7, 31, INT_MAX, INT_MIN}},
    {"leading zeros", "m\r\n007\r\n-0\r\n$0000000a\r\n0\r\n", {"m", 7, 0, 10, 0}},
    {"a number takes at most 32 bytes",
     "m\r\n" + std::string(32, '0') + "7\r\n8\r\n",
     {"m", 0, 8, 0, 0}},
    {"memo bytes kept as they are",
     std::string(" \t\x82\xa0\x00\xff\n\r\n1", 10),
     {std::string(" \t\x82\xa0\x00\xff\n", 7), 1, 0, 0, 0}},
};

TEST(PlayRecordRead, ReadsEachLayout) {
    for (const ReadCase& c : ReadCases)
        EXPECT_EQ(Read(c.bytes), c.expected) << c.what;
}

TEST(PlayRecordRead, LongMemoIsReadWhole) {
    // 300 bytes is more than a one-byte length could count. The repeating alphabet makes misplaced
    // bytes visible and contains neither CR nor Ctrl-Z, which would end the memo early.
    std::string memo(300, 'x');
    for (std::size_t i = 0; i < memo.size(); ++i)
        memo[i] = static_cast<char>('A' + i % 26);
    EXPECT_EQ(Read(memo + "\r\n4\r\n").memo, memo);
}

struct BadCase {
    const char* what;
    std::string bytes;
    tmy expected; // fields before the bad one read, the ones after it as they were
};

// One bad character spoils the whole token: "12abc" does not count as 12. The range cases lie one
// past each end, 2147483648 and -2147483649, and $80000000 is refused rather than wrapped to a
// negative number. Fields are stored as they are read, so "three" in third place leaves 1 and 2
// stored and 333 and 444 untouched.
const BadCase BadCases[] = {
    {"text stuck to a number", "m\r\n12abc\r\n1\r\n", {"m", 111, 222, 333, 444}},
    {"a word as the start count", "m\r\nabc\r\n", {"m", 111, 222, 333, 444}},
    {"bad third field", "m\r\n1\r\n2\r\nthree\r\n4\r\n", {"m", 1, 2, 333, 444}},
    {"above the 32-bit range", "m\r\n2147483648\r\n", {"m", 111, 222, 333, 444}},
    {"below the 32-bit range", "m\r\n1\r\n-2147483649\r\n", {"m", 1, 222, 333, 444}},
    {"hexadecimal above the range", "m\r\n$80000000\r\n", {"m", 111, 222, 333, 444}},
    {"sign alone", "m\r\n-\r\n", {"m", 111, 222, 333, 444}},
    {"dollar alone", "m\r\n$\r\n", {"m", 111, 222, 333, 444}},
    {"sign before a dollar", "m\r\n-$5\r\n", {"m", 111, 222, 333, 444}},
    {"C-style hexadecimal", "m\r\n0x10\r\n", {"m", 111, 222, 333, 444}},
    {"decimal point", "m\r\n1.5\r\n", {"m", 111, 222, 333, 444}},
    {"the line after a bare CR is a number line", "m\rX\r\n5\r\n", {"m", 111, 222, 333, 444}},
    {"33-byte token cut after 32",
     "m\r\n" + std::string(32, '1') + "\r\n",
     {"m", 111, 222, 333, 444}},
};

TEST(PlayRecordRead, InvalidNumberIsAnInputOutputError) {
    for (const BadCase& c : BadCases) {
        TempFolder folder;
        folder.Write("my.dat", c.bytes);
        tmy my = Untouched;
        try {
            ReadPlayRecord(my, folder.File("my.dat"));
            // ADD_FAILURE does not leave the test, so the field check below and the remaining
            // cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message(), "") << c.what;
        }
        EXPECT_EQ(my, c.expected) << c.what;
    }
}

TEST(PlayRecordRead, MissingFileChangesNothingAndCarriesTheSystemText) {
    TempFolder folder;
    tmy my = Untouched;
    try {
        ReadPlayRecord(my, folder.File("my.dat"));
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOENT);
        // The message is the bare system text, without the path.
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
    EXPECT_EQ(my, Untouched);
}

TEST(PlayRecordRead, FolderInPlaceOfTheFileIsAnError) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("my.dat"));
    tmy my = Untouched;
    // On Linux a folder can be opened for reading and only the read itself fails, so a successful
    // open is not enough. Unlike an empty file, which clears every field, this must leave them
    // alone.
    EXPECT_THROW(ReadPlayRecord(my, folder.File("my.dat")), EInOutError);
    EXPECT_EQ(my, Untouched);
}

TEST(PlayRecordRead, AFifoIsAnErrorAtOnce) {
    TempFolder folder;
    UnwrittenFifo fifo(folder.File("my.dat"), "m\r\n5\r\n");
    ASSERT_TRUE(fifo.Made());
    tmy my = Untouched;
    try {
        ReadPlayRecord(my, folder.File("my.dat"));
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        // The message names the file alone, although the full path was passed in.
        EXPECT_EQ(e.Message(), "my.dat is not a regular file");
    }
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so the file's
    // type has to be noticed without such a wait.
    EXPECT_FALSE(fifo.Rescued()) << "the read waited for a writer";
    EXPECT_EQ(my, Untouched);
}

TEST(PlayRecordWrite, ThirdStartGivesTheseBytes) {
    TempFolder folder;
    WritePlayRecord(tmy{"", 3, 0, 0, 0}, folder.File("my.dat"));
    EXPECT_EQ(folder.Read("my.dat"), "\r\n3\r\n0\r\n0\r\n0\r\n");
}

TEST(PlayRecordWrite, WhatIsWrittenReadsBackTheSame) {
    std::string everyByte;
    // CR (13) and Ctrl-Z (26) are left out because the reader ends the memo at either, so they
    // cannot come back. The other 254 values must, LF and the zero byte included.
    for (int b = 0; b < 256; ++b)
        if (b != 13 && b != 26)
            everyByte += static_cast<char>(b);
    const tmy records[] = {
        {"", 0, 0, 0, 0},
        {"hello", 1, -1, INT_MAX, INT_MIN},
        {"\x83\x8b\x83\x81\x83\x52 \t\n", -5, 42, 7, 0},
        {std::string(300, 'z'), 30, 1, 2, 3},
        {everyByte, 12, 34, 56, 78},
    };
    // One folder serves all the records, so each write after the first also replaces the record
    // before it.
    TempFolder folder;
    for (const tmy& record : records) {
        WritePlayRecord(record, folder.File("my.dat"));
        tmy back;
        ReadPlayRecord(back, folder.File("my.dat"));
        EXPECT_EQ(back, record) << record.memo.size() << "-byte memo";
    }
    EXPECT_EQ(folder.Listing(), "my.dat ");
}

TEST(PlayRecordWrite, ReplacesTheWholeOldContent) {
    TempFolder folder;
    folder.Write("my.dat", std::string(5000, 'q') + "\r\n99\r\n");
    WritePlayRecord(tmy{"m", 2, 0, 0, 0}, folder.File("my.dat"));
    // Compares raw bytes, since reading back would not notice a leftover tail: the reader stops
    // after the fourth number. The old file has 5006 bytes, the new one 15.
    EXPECT_EQ(folder.Read("my.dat"), "m\r\n2\r\n0\r\n0\r\n0\r\n");
}

TEST(PlayRecordWrite, NewFileFollowsTheUmask) {
    TempFolder folder;
    mode_t old = umask(022);
    WritePlayRecord(tmy{}, folder.File("my.dat"));
    // Restored before the assertions, so a failing one cannot leave the changed umask to later
    // tests.
    umask(old);
    struct stat info {};
    ASSERT_EQ(stat(folder.File("my.dat").c_str(), &info), 0);
    // 0666 less the umask 022 gives 0644. A staging file made by mkstemp starts as 0600 and would
    // fail here if its mode were kept.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(PlayRecordWrite, MissingFolderIsAnInputOutputError) {
    TempFolder folder;
    try {
        WritePlayRecord(tmy{}, folder.File("gone/my.dat"));
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOENT);
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
}

const std::string OldRecord = "old memo\r\n17\r\n1\r\n2\r\n3\r\n";

// Runs `body` in a child process and expects it to raise EInOutError with `code`.
template <class Body> void ExpectChildFails(int code, Body body) {
    // EXPECT_EXIT runs the block in a child process, so limits, signal settings and user ids
    // changed by the body end with it. Exit code 0 means the expected error, 1 that nothing was
    // raised, 2 a wrong code or text, and 3 that BecomeOrdinaryUser failed.
    EXPECT_EXIT(
        {
            try {
                body();
            } catch (const EInOutError& e) {
                std::_Exit(e.ErrorCode == code && e.Message() == std::strerror(code) ? 0 : 2);
            }
            std::_Exit(1);
        },
        testing::ExitedWithCode(0), "");
}

// Root writes through every permission, so permission cases run as an ordinary user.
void BecomeOrdinaryUser() {
    // The group goes first, because setgid would be refused once root is given up. A run that is
    // not root stays as it is.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        std::_Exit(3);
}

TEST(PlayRecordWrite, FailedWriteLeavesThePreviousFileByteForByte) {
    TempFolder folder;
    folder.Write("my.dat", OldRecord);
    // A file size limit makes the write itself fail part-way, as a full disk would.
    ExpectChildFails(EFBIG, [&] {
        // By default this signal kills the process at the limit. When it is ignored, write fails
        // with EFBIG instead, and that becomes the EInOutError expected here.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes. The new record takes 115 bytes (102 for the memo line, 4
        // for "18", 9 for the rest), so it cannot fit in 8, and a write straight into "my.dat"
        // would already have spoilt the old content.
        limit.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limit);
        WritePlayRecord(tmy{std::string(100, 'n'), 18, 1, 2, 3}, folder.File("my.dat"));
    });
    EXPECT_EQ(folder.Read("my.dat"), OldRecord);
    EXPECT_EQ(folder.Listing(), "my.dat ");
}

TEST(PlayRecordWrite, ReadOnlyFolderWithoutARecordFailsAndMakesNothing) {
    // With a record there, a writable one is rewritten in place (PlayRecordReplace).
    TempFolder folder;
    chmod(folder.Path().c_str(), 0555);
    ExpectChildFails(EACCES, [&] {
        BecomeOrdinaryUser();
        WritePlayRecord(tmy{"new", 18, 0, 0, 0}, folder.File("my.dat"));
    });
    EXPECT_EQ(folder.Listing(), "");
}

TEST(PlayRecordWrite, ReadOnlyFileIsNotReplaced) {
    TempFolder folder;
    folder.Write("my.dat", OldRecord);
    chmod(folder.File("my.dat").c_str(), 0444);
    // A rename needs write permission on the folder only, so the system would allow this record to
    // be replaced. The refusal has to come from checking the record's own permissions.
    chmod(folder.Path().c_str(), 0777);
    ExpectChildFails(EACCES, [&] {
        BecomeOrdinaryUser();
        WritePlayRecord(tmy{"new", 18, 0, 0, 0}, folder.File("my.dat"));
    });
    EXPECT_EQ(folder.Read("my.dat"), OldRecord);
    EXPECT_EQ(folder.Listing(), "my.dat ");
}

TEST(ExecutableFolder, IsTheFolderOfThisTestBinary) {
    std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    // Callers append a file name directly, as the next line does, so the final slash is part of
    // the result.
    EXPECT_EQ(folder.back(), '/');
    // Ties the test to the name of its binary: if the build target is renamed, this string must
    // change too.
    EXPECT_TRUE(std::filesystem::exists(folder + "play_record_test"));
}

} // namespace
