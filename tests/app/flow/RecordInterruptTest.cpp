// Writing "my.dat" failed or cut short at every file call it makes: an injected failure of each
// call in turn, and the process killed right after each call in turn. Whatever happens, the file
// holds either the previous record, byte for byte, or the new one complete; never a part of it;
// and the next write leaves no file of the killed writer behind.
// And reading a huge record: only its memo is taken whole.
#include "SyscallFaults.h"
#include "tests/support/Files.h"

#include "app/flow/MyDat.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

tmy Record(const std::string& memo, LONG runs) {
    tmy r;
    r.memo = memo;
    r.runs = runs;
    r.keep1 = -7;
    r.keep2 = 2147483647;
    r.keep3 = 12;
    return r;
}

// Everything the folder holds besides the record itself.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "my.dat")
            names.push_back(entry.path().filename().string());
    return names;
}

struct Start {
    const char* name;
    bool oldRecord;     // a previous record exists
    long maxWrite;      // each write puts at most this many bytes (0: all)
    bool named = false; // no unnamed files here: the staging file has a name from the start
};

class RecordInterrupt : public testing::TestWithParam<Start> {
protected:
    void SetUp() override {
        SyscallFaults::RefuseUnnamedFiles(GetParam().named);
        FFolder = FTemp.Folder();
        FFile = FFolder / "my.dat";
        FOld = Record("old \x82\xa0", 4);
        FNew = Record(std::string(300, 'n'), 5);
        ResetFile();
        // The bytes of the new record, as an uninterrupted write leaves them.
        fs::path reference = FFolder / "reference";
        WritePlayRecord(FNew, reference.string());
        FNewBytes = ReadFileString(reference);
        fs::remove(reference);
        // How many file calls a whole write makes.
        SyscallFaults::Arm(0, 0, 0, GetParam().maxWrite);
        WritePlayRecord(FNew, FFile.string());
        FCalls = SyscallFaults::Calls();
        SyscallFaults::Disarm();
        ASSERT_EQ(ReadFileString(FFile), FNewBytes);
        ResetFile();
    }
    void TearDown() override {
        SyscallFaults::Disarm();
        SyscallFaults::RefuseUnnamedFiles(false);
    }

    void ResetFile() {
        std::error_code ignored;
        fs::remove(FFile, ignored);
        if (GetParam().oldRecord) {
            WritePlayRecord(FOld, FFile.string());
            FOldBytes = ReadFileString(FFile);
        }
    }

    // The record as it must be: the old one (or none) or the new one, whole.
    void ExpectOldOrNew(const std::string& point, bool mustBeNew) {
        const bool exists = fs::exists(FFile);
        const std::string bytes = exists ? ReadFileString(FFile) : std::string();
        const bool isOld = GetParam().oldRecord ? exists && bytes == FOldBytes : !exists;
        const bool isNew = exists && bytes == FNewBytes;
        EXPECT_TRUE(isOld || isNew) << point << ": the record is cut: \"" << bytes << "\"";
        if (mustBeNew) {
            EXPECT_TRUE(isNew) << point << ": the write reported success but the record is old";
        }
        if (isOld && GetParam().oldRecord) {
            tmy read;
            ReadPlayRecord(read, FFile.string());
            EXPECT_EQ(read, FOld) << point;
        }
    }

    TempFolder FTemp{"record-interrupt"};
    fs::path FFolder, FFile;
    tmy FOld, FNew;
    std::string FOldBytes, FNewBytes;
    std::vector<std::string> FCalls;
};

TEST_P(RecordInterrupt, AFailureAtAnyCallLeavesTheOldRecordOrTheNewOneWhole) {
    ASSERT_GE(FCalls.size(), 4u) << "open, write, sync, close and rename at the least";
    for (long k = 1; k <= static_cast<long>(FCalls.size()); ++k) {
        for (int error : {EIO, ENOSPC, EINTR}) {
            const std::string point = "call " + std::to_string(k) + " (" + FCalls[k - 1] +
                                      ") fails with errno " + std::to_string(error);
            ResetFile();
            SyscallFaults::Arm(k, error, 0, GetParam().maxWrite);
            bool raised = false;
            try {
                WritePlayRecord(FNew, FFile.string());
            } catch (const EInOutError& e) {
                raised = true;
                EXPECT_FALSE(e.Message().empty()) << point;
            }
            SyscallFaults::Disarm();
            ExpectOldOrNew(point, !raised);
            EXPECT_EQ(Leftovers(FFolder), std::vector<std::string>{})
                << point << (raised ? ": a failed write" : ": a write") << " leaves files behind";
        }
    }
}

TEST_P(RecordInterrupt, AProcessKilledAfterAnyCallLeavesTheOldRecordOrTheNewOneWhole) {
    for (long k = 1; k <= static_cast<long>(FCalls.size()); ++k) {
        const std::string point =
            "killed after call " + std::to_string(k) + " (" + FCalls[k - 1] + ")";
        ResetFile();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SyscallFaults::Arm(0, 0, k, GetParam().maxWrite);
            try {
                WritePlayRecord(FNew, FFile.string());
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point;
        ExpectOldOrNew(point, false);
        // A write after the interrupted one works, replaces the record and leaves nothing of
        // the killed writer behind.
        WritePlayRecord(FNew, FFile.string());
        EXPECT_EQ(ReadFileString(FFile), FNewBytes) << point;
        EXPECT_EQ(Leftovers(FFolder), std::vector<std::string>{}) << point;
    }
}

TEST(RecordRead, ANumberLineIsReadNoFurtherThanItNeeds) {
    const TempFolder folder("record-read");
    const fs::path file = folder.Folder() / "my.dat";
    const std::string memo(100000, 'm');
    {
        // A memo line, then 64 MiB of digits: a number that is far too long.
        std::ofstream out(file, std::ios::binary);
        out << memo << "\r\n";
        const std::string digits(1 << 20, '7');
        for (int i = 0; i < 64; ++i)
            out << digits;
    }
    tmy read;
    SyscallFaults::Arm();
    EXPECT_THROW(ReadPlayRecord(read, file.string()), EInOutError);
    const long long taken = SyscallFaults::BytesRead();
    SyscallFaults::Disarm();
    EXPECT_EQ(read.memo, memo) << "the memo is kept whole";
    EXPECT_LT(taken, static_cast<long long>(memo.size()) + 65536)
        << "the reader took the number line whole";
}

TEST(RecordRead, AFirstLineBeyondWhatAMemoNeedsIsADamagedRecord) {
    const TempFolder folder("record-read");
    const fs::path file = folder.Folder() / "my.dat";
    const std::size_t bound = 1 << 20;
    for (const std::size_t length : {bound, bound + 1, std::size_t{64} << 20}) {
        SCOPED_TRACE(length);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << std::string(length, 'm') << "\r\n3\r\n4\r\n5\r\n6\r\n";
        }
        tmy read = Record("before", 1);
        SyscallFaults::Arm();
        if (length == bound) {
            ReadPlayRecord(read, file.string());
            EXPECT_EQ(read.memo.size(), bound);
            EXPECT_EQ(read.runs, 3);
            SyscallFaults::Disarm();
            continue;
        }
        try {
            ReadPlayRecord(read, file.string());
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Message(), "The first line of my.dat is longer than 1048576 bytes");
        }
        const long long taken = SyscallFaults::BytesRead();
        SyscallFaults::Disarm();
        EXPECT_EQ(read, Record("before", 1)) << "a field changed";
        EXPECT_LT(taken, static_cast<long long>(bound) + 65536) << "the line was read whole";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RecordInterrupt,
    testing::Values(Start{"OverAnOldRecord", true, 0}, Start{"WithoutARecord", false, 0},
                    Start{"InShortWrites", true, 37}, Start{"WithNamedStaging", true, 0, true},
                    Start{"WithNamedStagingAndNoRecord", false, 0, true}),
    [](const testing::TestParamInfo<Start>& p) { return std::string(p.param.name); });

} // namespace
