// Writing the record replaces its content, as rewriting the file in place would: the file keeps
// the permissions it was given, and a record that is a link to another file stays a link while
// that file gets the new content.
#include "app/flow/MyDat.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string OldRecord = "old memo\r\n17\r\n1\r\n2\r\n3\r\n";
const tmy NewRecord{"new", 18, 4, 5, 6};
const std::string NewBytes = "new\r\n18\r\n4\r\n5\r\n6\r\n";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(PlayRecordReplace, AnExistingRecordKeepsItsPermissions) {
    const mode_t umaskBefore = ::umask(022);
    for (mode_t mode : {0600u, 0640u, 0604u, 0666u}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        folder.Write("my.dat", OldRecord);
        ASSERT_EQ(::chmod(folder.File("my.dat").c_str(), mode), 0);
        WritePlayRecord(NewRecord, folder.File("my.dat"));
        EXPECT_EQ(folder.Read("my.dat"), NewBytes);
        EXPECT_EQ(ModeOf(folder.File("my.dat")), mode);
        EXPECT_EQ(folder.Listing(), "my.dat ");
    }
    ::umask(umaskBefore);
}

TEST(PlayRecordReplace, ARecordThatIsALinkStaysALinkAndItsFileGetsTheContent) {
    struct Link {
        const char* what;
        bool absolute;
    };
    for (Link link : {Link{"absolute link", true}, Link{"relative link", false}}) {
        SCOPED_TRACE(link.what);
        TempFolder toy;
        TempFolder elsewhere;
        elsewhere.Write("record.dat", OldRecord);
        ASSERT_EQ(::chmod(elsewhere.File("record.dat").c_str(), 0600), 0);
        std::string target = elsewhere.File("record.dat");
        if (!link.absolute)
            target = "../" +
                     std::filesystem::path(elsewhere.Path()).parent_path().filename().string() +
                     "/record.dat";
        ASSERT_EQ(::symlink(target.c_str(), toy.File("my.dat").c_str()), 0);

        WritePlayRecord(NewRecord, toy.File("my.dat"));

        struct stat info {};
        ASSERT_EQ(::lstat(toy.File("my.dat").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(elsewhere.Read("record.dat"), NewBytes);
        EXPECT_EQ(ModeOf(elsewhere.File("record.dat")), 0600u);
        EXPECT_EQ(toy.Listing(), "my.dat ");
        EXPECT_EQ(elsewhere.Listing(), "record.dat ");

        tmy back;
        ReadPlayRecord(back, toy.File("my.dat"));
        EXPECT_EQ(back, NewRecord);
    }
}

} // namespace
