// Closing the toy where "my.dat" can never be written: the first failed save abandons the close,
// the next one ends the run anyway with an error box saying the record was not kept, and the
// files stay as they were. Run as an ordinary user (nobody), as a user of the toy would, with
// files of other users where the case needs them; and what root may not write.
#include "app/flow/MyDat.h"
#include "app/flow/PlayFlow.h"
#include "tests/support/Files.h"

#include "tests/app/flow/FakeSoundPort.h"
#include "tests/app/flow/SpyView.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Two different ids, neither of them root's, so that permission checks apply and one user's files
// are foreign to the other.
constexpr uid_t OrdinaryUser = 65534;
constexpr uid_t OtherUser = 1234;

// Its memo and its count of 7 differ from what the tests try to save, so a write that got through
// would show in the bytes.
const std::string OldRecord = "old\r\n7\r\n0\r\n0\r\n0\r\n";
const std::string NotKept = "The play record was not kept.";

// Runs `body` in a child process as the ordinary user, with its output piped back.
std::string AsOrdinaryUser(const std::function<std::string()>& body) {
    // A child is needed because a process that has given up root can't take it back, and the tests
    // need root again for the next case.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    // The child gets a copy of memory, so `body` can use the test's locals, while what it changes,
    // the environment included, stays in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string out;
        // The groups and the group id have to go first: once setuid has dropped root, the process
        // may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryUser) != 0 ||
            ::setuid(OrdinaryUser) != 0)
            out = "cannot become an ordinary user";
        else
            out = body();
        // Leaving by _exit keeps the child from running the test program's exit handlers and
        // flushing output buffers it inherited.
        const ssize_t put = ::write(pipeEnds[1], out.data(), out.size());
        (void)put;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own write end, so read returns 0 once the child is gone; with that
    // end open the loop would wait for ever.
    std::string out;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    // Waiting comes after reading, because a child with more output than the pipe holds would
    // block while the parent waited for it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

// Two closes of a toy in `toy`; answers what each did: "raised TEXT" or the error box shown.
std::string CloseTwice(const std::string& toy) {
    // FormCreate is not called, so no record is read and the count to save is the 8 set by hand.
    // Both closes use the same flow, since the second behaves differently only because it follows
    // a failed one.
    SpyView view;
    FakeSoundPort port;
    PlayFlow flow(view, port);
    flow.SetFolder(toy);
    flow.SetRandom([](int) { return 0; });
    flow.my.runs = 8;
    std::string said;
    for (int close = 1; close <= 2; ++close) {
        // Drops what an abandoned close had shown, so the log examined below belongs to one close.
        view.Take();
        try {
            flow.FormClose();
            const std::vector<std::string> log = view.Take();
            said += "closed; ";
            // The error box is looked for as the last entry, after the ending pictures and the
            // closing line.
            if (!log.empty() && log.back().starts_with("error "))
                said += log.back();
        } catch (const EInOutError& error) {
            said += "raised " + error.Message() + "; ";
        }
    }
    return said;
}

// lchown acts on a link itself and not on its target. A mode of 0 means that the permissions stay
// as they are.
void Give(const std::string& path, uid_t user, mode_t mode) {
    EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
    if (mode != 0) {
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// Each case sets up a place that can't be written, lets an ordinary user close twice there, and
// then checks three things: what the closes said, that the old bytes are intact, and that neither
// folder gained or lost an entry.
TEST(RecordClose, ARecordThatCanNeverBeWrittenEndsTheRunAtTheSecondClose) {
    // Giving files to other users and switching to another user both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need files of other users";
    struct Case {
        const char* what;
        // The text expected after "my.dat": in the message; a leading HOME stands for the
        // temporary home, whose path is known only at run time.
        const char* reason;
        // Sets up the toy's folder (the ordinary user's own, 0755) and the other folder.
        std::function<void(TempFolder& toy, TempFolder& other)> setUp;
        // The file whose bytes must stay as they were; "" for none.
        const char* kept;
    };
    const Case cases[] = {
        {"a folder in its place", "Is a directory",
         [](TempFolder& toy, TempFolder&) {
             ASSERT_EQ(::mkdir(toy.File("my.dat").c_str(), 0755), 0);
             Give(toy.File("my.dat"), OrdinaryUser, 0);
         },
         ""},
        {"read-only for its owner", "Permission denied",
         [](TempFolder& toy, TempFolder&) {
             toy.Write("my.dat", OldRecord);
             // The user owns both file and folder and could replace the file, but a read-only mode
             // has to be respected all the same.
             Give(toy.File("my.dat"), OrdinaryUser, 0444);
         },
         "toy"},
        {"another user's 644 record in the user's own folder", "Permission denied",
         [](TempFolder& toy, TempFolder&) {
             // Owning the folder would let the user remove or rename over this file; the save must
             // fail instead and leave the other user's record in place.
             toy.Write("my.dat", OldRecord);
             Give(toy.File("my.dat"), OtherUser, 0644);
         },
         "toy"},
        {"a link to another user's 644 file", "Permission denied",
         [](TempFolder& toy, TempFolder& other) {
             other.Write("record", OldRecord);
             Give(other.File("record"), OtherUser, 0644);
             ASSERT_EQ(::symlink(other.File("record").c_str(), toy.File("my.dat").c_str()), 0);
         },
         "other"},
        {"a link to another user's 600 file", "Permission denied",
         [](TempFolder& toy, TempFolder& other) {
             // Unlike the 644 case, the user can't even read the target here.
             other.Write("record", OldRecord);
             Give(other.File("record"), OtherUser, 0600);
             ASSERT_EQ(::symlink(other.File("record").c_str(), toy.File("my.dat").c_str()), 0);
         },
         "other"},
        {"a dangling link into a missing folder", "No such file or directory",
         [](TempFolder& toy, TempFolder& other) {
             // The link's target lies in a folder that does not exist, so writing through it gives
             // ENOENT; the link itself must remain.
             ASSERT_EQ(::symlink(other.File("gone/record").c_str(), toy.File("my.dat").c_str()), 0);
         },
         ""},
        {"an unwritable toy folder while the data folder's lumeko2 is a file",
         "HOME/.local/share/lumeko2: Not a directory",
         [](TempFolder& toy, TempFolder& other) {
             // The toy's folder is root's; the user's data folder holds a file "lumeko2".
             ASSERT_EQ(::chown(toy.Path().c_str(), 0, 0), 0);
             // With its own folder closed to the user, the toy turns to .local/share/lumeko2 under
             // HOME, and the plain file of that name makes this fail too.
             ASSERT_EQ(::mkdir(other.File(".local").c_str(), 0755), 0);
             ASSERT_EQ(::mkdir(other.File(".local/share").c_str(), 0755), 0);
             other.Write(".local/share/lumeko2", "not a folder");
             // These were created by root; handing them over leaves the plain file as the one
             // obstacle.
             Give(other.File(".local"), OrdinaryUser, 0);
             Give(other.File(".local/share"), OrdinaryUser, 0);
             Give(other.File(".local/share/lumeko2"), OrdinaryUser, 0);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder toy;
        TempFolder other; // also the user's home
        // Mode 0755 lets the ordinary user enter a folder even when a case gives it to root.
        ASSERT_EQ(::chmod(toy.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(other.Path().c_str(), 0755), 0);
        Give(toy.Path(), OrdinaryUser, 0);
        Give(other.Path(), OrdinaryUser, 0);
        // Runs after the folders are handed over, because a case may change the owner again, as
        // the last one does.
        c.setUp(toy, other);
        const std::string keptPath = std::string(c.kept) == "toy"     ? toy.File("my.dat")
                                     : std::string(c.kept) == "other" ? other.File("record")
                                                                      : std::string();
        // Taken after the setup and before the closes, so a leftover staging file or a vanished
        // link would change it.
        const std::string listing = toy.Listing() + "| " + other.Listing();

        const std::string said = AsOrdinaryUser([&] {
            ::setenv("HOME", other.Folder().c_str(), 1);
            ::unsetenv("XDG_DATA_HOME");
            // Runs in the child, where XDG_DATA_HOME is removed so that HOME alone decides where
            // the data folder is.
            return CloseTwice(toy.Path());
        });

        std::string reason = c.reason;
        // Only the four letters are cut, so "HOME/.local" becomes the home path followed by
        // "/.local".
        if (reason.starts_with("HOME/"))
            reason = other.Folder().string() + reason.substr(4);
        reason = "Cannot save the play record \"my.dat\": " + reason;
        EXPECT_EQ(said, "raised " + reason + "; closed; error " + reason + "\r" + NotKept)
            << "the first failed close is abandoned, the second ends the run";
        if (!keptPath.empty()) {
            // Root reads this, so the check also works for the file with mode 0600.
            EXPECT_EQ(ReadFileString(keptPath), OldRecord);
        }
        EXPECT_EQ(toy.Listing() + "| " + other.Listing(), listing) << "something was left";
    }
}

// An earlier failure must not condemn the second close: once the folder exists, the save succeeds,
// no error box appears and the count of 3 is stored.
TEST(RecordClose, ASaveThatWorksTheSecondTimeKeepsTheRecord) {
    TempFolder toy;
    SpyView view;
    FakeSoundPort port;
    PlayFlow flow(view, port);
    flow.SetFolder(toy.Path() + "later/");
    flow.SetRandom([](int) { return 0; });
    flow.my.runs = 3;
    EXPECT_THROW(flow.FormClose(), EInOutError);
    ASSERT_EQ(::mkdir(toy.File("later").c_str(), 0700), 0);
    view.Take();
    flow.FormClose();
    for (const std::string& op : view.Take())
        EXPECT_FALSE(op.starts_with("error ")) << op;
    EXPECT_EQ(toy.Read("later/my.dat"), "\r\n3\r\n0\r\n0\r\n0\r\n");
}

TEST(RecordClose, AReadOnlyRecordStaysUnwrittenForRootToo) {
    // Root passes every permission check; a record nobody may write is still not replaced.
    TempFolder toy;
    toy.Write("my.dat", OldRecord);
    ASSERT_EQ(::chmod(toy.File("my.dat").c_str(), 0444), 0);
    try {
        WritePlayRecord(tmy{"new", 8, 0, 0, 0}, toy.File("my.dat"));
        FAIL() << "a read-only record was written";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode, EACCES);
    }
    EXPECT_EQ(toy.Read("my.dat"), OldRecord);
    // A single name in the listing shows that the refused write left no staging file behind.
    EXPECT_EQ(toy.Listing(), "my.dat ");
}

// Writing through the link would succeed and lose the record, so the write has to replace the link
// itself with a regular file and leave the device alone.
TEST(RecordClose, ALinkToTheNullDeviceGivesWayToAPlainRecordThatCounts) {
    TempFolder toy;
    ASSERT_EQ(::symlink("/dev/null", toy.File("my.dat").c_str()), 0);
    tmy my;
    try {
        ReadPlayRecord(my, toy.File("my.dat"));
        FAIL() << "the device was read as a record";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Message(), "my.dat is not a regular file");
    }
    WritePlayRecord(tmy{"", 1, 0, 0, 0}, toy.File("my.dat"));
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a remaining link and describe the device.
    ASSERT_EQ(::lstat(toy.File("my.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is still there";
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ReadPlayRecord(my, toy.File("my.dat"));
    EXPECT_EQ(my.runs, 1) << "the next start counts on from the record";
}

// A leftover is removed only if it has the staging name, carries the mark and is not locked.
// AbC123 meets all three, Live42 is locked, and Mine01 has the name without the mark.
TEST(RecordClose, OnlyAStagingFileOfADeadWriterGoesWithTheNextWrite) {
    TempFolder toy;
    toy.Write("my.dat", OldRecord);
    // A staging file carries its name and its mark: one a killed writer left, one a live
    // writer holds locked.
    const std::string staging = ".my.dat.~wavemix-staging-";
    // The mark is an extended attribute, so the temporary folder must be on a file system that
    // supports user attributes.
    const auto marked = [&](const std::string& name, const char* text) {
        toy.Write(name, text);
        ASSERT_EQ(::setxattr(toy.File(name).c_str(), "user.wavemix-staging", "1", 1, 0), 0)
            << std::strerror(errno);
    };
    marked(staging + "AbC123", "dead");
    marked(staging + "Live42", "live");
    // An flock lock belongs to this one open of the file, so it also holds against another open in
    // the same process. The descriptor has to stay open until the write is done.
    const int live = ::open(toy.File(staging + "Live42").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // The user's own files stay, also those named like a staging file.
    const char* mine[] = {"my.dat.tmpbackup", "my.dat.tmp2024v1", "my.dat.tmp-notes",
                          ".my.dat.~wavemix-staging-Mine01"};
    for (const char* name : mine)
        toy.Write(name, "mine");
    WritePlayRecord(tmy{"new", 8, 0, 0, 0}, toy.File("my.dat"));
    EXPECT_EQ(toy.Read("my.dat"), "new\r\n8\r\n0\r\n0\r\n0\r\n");
    EXPECT_FALSE(std::filesystem::exists(toy.File(staging + "AbC123")));
    EXPECT_TRUE(std::filesystem::exists(toy.File(staging + "Live42")));
    for (const char* name : mine)
        EXPECT_EQ(toy.Read(name), "mine") << name;
    char value[8];
    // A negative result means that the attribute is absent: the finished record must not look like
    // a staging file.
    EXPECT_LT(::getxattr(toy.File("my.dat").c_str(), "user.wavemix-staging", value, sizeof value),
              0)
        << "the record kept the mark of its staging";
    ::close(live);
}

} // namespace
