// Writing the record replaces its content, as rewriting the file in place would: the file keeps
// the permissions it was given, and a record that is a link to another file stays a link while
// that file gets the new content. Where a rename would change more than the content (the
// owner, a second name) or cannot be made, the record is rewritten in place.
#include "app/flow/MyDat.h"
#include "tests/support/Files.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

namespace {

// Serves as both the user id and the group id that the tests below switch to or give files to.
constexpr uid_t OrdinaryUser = 65534;

// OldRecord is 23 bytes and NewBytes is 18, and the two differ in every field. A rewrite in place
// that did not cut the file to its new length would leave the last five old bytes, "\r\n3\r\n",
// after the new ones, and the exact comparisons below would catch it.
const std::string OldRecord = "old memo\r\n17\r\n1\r\n2\r\n3\r\n";
const tmy NewRecord{"new", 18, 4, 5, 6};
const std::string NewBytes = "new\r\n18\r\n4\r\n5\r\n6\r\n";

// stat follows links, so for a link this is the mode of the file it leads to. The mask drops the
// file type and keeps the permission, set-id and sticky bits. A failed stat is reported as a test
// failure and gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(PlayRecordReplace, AnExistingRecordKeepsItsPermissions) {
    // The umask belongs to the whole process, so it is fixed for the loop and put back after it.
    // Under 022 a file created as 0666 comes out as 0644, so the 0666 case fails for a write that
    // merely creates a new file and renames it over the old one.
    const mode_t umaskBefore = ::umask(022);
    for (mode_t mode : {0600u, 0640u, 0604u, 0666u}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        folder.Write("my.dat", OldRecord);
        ASSERT_EQ(::chmod(folder.File("my.dat").c_str(), mode), 0);
        WritePlayRecord(NewRecord, folder.File("my.dat"));
        EXPECT_EQ(folder.Read("my.dat"), NewBytes);
        EXPECT_EQ(ModeOf(folder.File("my.dat")), mode);
        // A staging file that outlived the write would appear here as a second name.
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
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory. For an elsewhere path of "/tmp/abc/", parent_path() drops the final slash,
        // filename() gives "abc" and the target becomes "../abc/record.dat". This needs both
        // temporary folders to have the same parent.
        if (!link.absolute)
            target = "../" +
                     std::filesystem::path(elsewhere.Path()).parent_path().filename().string() +
                     "/record.dat";
        ASSERT_EQ(::symlink(target.c_str(), toy.File("my.dat").c_str()), 0);

        WritePlayRecord(NewRecord, toy.File("my.dat"));

        struct stat info {};
        // lstat looks at the link itself; stat would follow it and report a regular file whether
        // or not the link survived.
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

TEST(PlayRecordReplace, ALinkToNothingMakesTheFileItNames) {
    for (bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute link" : "relative link");
        TempFolder toy;
        TempFolder elsewhere;
        // Only the path is built here. No record.dat is written, so the link dangles until
        // WritePlayRecord creates its target.
        std::string target = elsewhere.File("record.dat");
        if (!absolute)
            target = "../" +
                     std::filesystem::path(elsewhere.Path()).parent_path().filename().string() +
                     "/record.dat";
        ASSERT_EQ(::symlink(target.c_str(), toy.File("my.dat").c_str()), 0);

        WritePlayRecord(NewRecord, toy.File("my.dat"));

        struct stat info {};
        ASSERT_EQ(::lstat(toy.File("my.dat").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(elsewhere.Read("record.dat"), NewBytes);
        EXPECT_EQ(toy.Listing(), "my.dat ");
        EXPECT_EQ(elsewhere.Listing(), "record.dat ");
    }
}

// Runs the write in a child process, as an ordinary user when this is root (who writes
// through every permission); answers the error's text, or "" when the write worked.
std::string WriteAsOrdinaryUser(const std::string& file) {
    // The pipe carries the error text back, since the child's memory is its own after the fork.
    // The child is needed because a root process that gives up its user id this way cannot take it
    // back for the later cases.
    int result[2];
    if (::pipe(result) != 0)
        return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string error;
        // The group must change first: once setuid has given up root, setgid to another group
        // would be refused.
        if (::geteuid() == 0 && (::setgid(OrdinaryUser) != 0 || ::setuid(OrdinaryUser) != 0))
            error = "cannot become an ordinary user";
        else
            try {
                WritePlayRecord(NewRecord, file);
            } catch (const std::exception& e) {
                error = std::string("raised: ") + e.what();
            }
        // An empty error writes no bytes, which the parent reads as success. The child then leaves
        // through _exit, so it runs neither the destructors nor the exit handlers it inherited
        // from the test process.
        ssize_t written = ::write(result[1], error.data(), error.size());
        (void)written;
        ::_exit(0);
    }
    ::close(result[1]);
    // The loop below ends when read returns 0, which happens only once every write end is closed.
    // The parent therefore closes its own copy first; otherwise it would wait forever after the
    // child had gone.
    std::string error;
    char buffer[256];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(got));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return error;
}

// Tells a rewrite from a replacement: writing into a file keeps its inode number, while a rename
// puts another file's inode under the name. Links are followed, as in ModeOf.
ino_t InodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST(PlayRecordReplace, WhereARenameWouldChangeMoreThanTheContentTheRecordIsRewrittenInPlace) {
    struct Case {
        const char* what;
        bool needsRoot; // gives a file to another user
        // Sets up the record "my.dat" in toy (old content) and answers the file whose content
        // the write must change in place.
        std::function<std::string(TempFolder& toy, TempFolder& elsewhere)> setUp;
        bool asOrdinaryUser;
        // Checks what is particular to the case; the loop itself compares the content, the inode
        // and the toy folder's listing.
        std::function<void(TempFolder& toy, TempFolder& elsewhere)> check;
    };
    const Case cases[] = {
        {"a record with a second name", false,
         [](TempFolder& toy, TempFolder& elsewhere) {
             toy.Write("my.dat", OldRecord);
             // Both names share one inode. A rename over "my.dat" would move only that name to the
             // new file, and "other" would still hold the old record.
             EXPECT_EQ(::link(toy.File("my.dat").c_str(), elsewhere.File("other").c_str()), 0);
             return toy.File("my.dat");
         },
         false,
         [](TempFolder&, TempFolder& elsewhere) {
             EXPECT_EQ(elsewhere.Read("other"), NewBytes) << "the second name lost the record";
         }},
        {"another user's record", true,
         [](TempFolder& toy, TempFolder&) {
             toy.Write("my.dat", OldRecord);
             // Root can write this file anyway, but a file it created as a replacement would
             // belong to root.
             EXPECT_EQ(::chown(toy.File("my.dat").c_str(), 1234, 1234), 0);
             return toy.File("my.dat");
         },
         false,
         [](TempFolder& toy, TempFolder&) {
             struct stat info {};
             ASSERT_EQ(::stat(toy.File("my.dat").c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, 1234u) << "the record changed hands";
             EXPECT_EQ(info.st_gid, 1234u);
         }},
        {"a writable record in a folder the user cannot write", true,
         [](TempFolder& toy, TempFolder&) {
             toy.Write("my.dat", OldRecord);
             EXPECT_EQ(::chown(toy.File("my.dat").c_str(), OrdinaryUser, OrdinaryUser), 0);
             // Without write permission on the folder the user can neither create a staging file
             // nor rename one over the record, yet as the file's owner can still write into it.
             EXPECT_EQ(::chmod(toy.Path().c_str(), 0555), 0);
             return toy.File("my.dat");
         },
         true, [](TempFolder&, TempFolder&) {}},
        {"a link into a folder the user cannot write", true,
         [](TempFolder& toy, TempFolder& elsewhere) {
             elsewhere.Write("record.dat", OldRecord);
             EXPECT_EQ(::chown(elsewhere.File("record.dat").c_str(), OrdinaryUser, OrdinaryUser),
                       0);
             EXPECT_EQ(::chmod(elsewhere.Path().c_str(), 0555), 0);
             EXPECT_EQ(::symlink(elsewhere.File("record.dat").c_str(), toy.File("my.dat").c_str()),
                       0);
             // The link's own folder is left open to everyone, so nothing but the write itself
             // keeps the link from being replaced by a plain file. The lstat check below looks for
             // that.
             EXPECT_EQ(::chmod(toy.Path().c_str(), 0777), 0);
             return elsewhere.File("record.dat");
         },
         true,
         [](TempFolder& toy, TempFolder&) {
             struct stat info {};
             ASSERT_EQ(::lstat(toy.File("my.dat").c_str(), &info), 0);
             EXPECT_TRUE(S_ISLNK(info.st_mode));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves on to the next case instead of calling GTEST_SKIP, which would end the test and
        // drop the cases that need no root.
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped as not root: " << c.what << "\n";
            continue;
        }
        TempFolder toy;
        TempFolder elsewhere;
        // An ordinary user must reach into both folders.
        ASSERT_EQ(::chmod(toy.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(elsewhere.Path().c_str(), 0755), 0);
        const std::string file = c.setUp(toy, elsewhere);
        // Taken after setUp, which creates the file, and before the write, so that it identifies
        // the old file.
        const ino_t before = InodeOf(file);

        if (c.asOrdinaryUser)
            EXPECT_EQ(WriteAsOrdinaryUser(toy.File("my.dat")), "");
        else
            WritePlayRecord(NewRecord, toy.File("my.dat"));

        EXPECT_EQ(ReadFileString(file), NewBytes);
        EXPECT_EQ(InodeOf(file), before) << "the record was replaced, not rewritten";
        c.check(toy, elsewhere);
        ::chmod(elsewhere.Path().c_str(), 0755);
        EXPECT_EQ(toy.Listing(), "my.dat ") << "a temporary file was left behind";
    }
}

TEST(PlayRecordReplace, ALinkToADeviceLeavesTheDeviceInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // A device node of our own (the null device's numbers): a rename would put a plain file
    // in its place.
    TempFolder toy;
    TempFolder elsewhere;
    ASSERT_EQ(::mknod(elsewhere.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // On a file system mounted without device support the node can be made but not opened, even by
    // root, so the test tries it before relying on it.
    int probe = ::open(elsewhere.File("null").c_str(), O_WRONLY);
    if (probe < 0)
        GTEST_SKIP() << "device nodes do not open in " << elsewhere.Path() << " (nodev)";
    ::close(probe);
    ASSERT_EQ(::symlink(elsewhere.File("null").c_str(), toy.File("my.dat").c_str()), 0);
    WritePlayRecord(NewRecord, toy.File("my.dat"));
    struct stat info {};
    // Looks at the node by its own path. What becomes of the link "my.dat" is not checked here.
    ASSERT_EQ(::stat(elsewhere.File("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced by a file";
    EXPECT_EQ(elsewhere.Listing(), "null ");
}

} // namespace
