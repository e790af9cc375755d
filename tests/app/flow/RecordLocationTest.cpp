#include "app/flow/RecordLocation.h"
#include "app/flow/PlayFlow.h"
#include "tests/support/Files.h"

#include "tests/app/flow/FakeSoundPort.h"
#include "tests/app/flow/SpyView.h"
#include "tests/support/TempFolder.h"
#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Root may write into any folder, so the checks that need a refusal run in a child process as
// the unprivileged user "nobody" when the tests run as root; otherwise as the caller. The child
// answers through a pipe.
std::string AsUser(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string answer;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            answer = "cannot become nobody";
        } else {
            try {
                answer = body();
            } catch (const std::exception& error) {
                answer = std::string("raised: ") + error.what();
            }
        }
        ssize_t ignored = ::write(pipeFds[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

// A stand-in for a system-wide install (`Toy()`, read-only for the user unless a case opens
// it) and for the user's home (`Home()`, the user's own), with HOME and XDG_DATA_HOME pointing
// there for the test.
class RecordLocationTest : public testing::Test {
protected:
    void SetUp() override {
        fs::permissions(root.Path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(Toy());
        fs::create_directories(Home());
        ASSERT_EQ(::chown(Home().c_str(), Uid(), Gid()), 0);
        SetEnv("HOME", Home());
        SetEnv("XDG_DATA_HOME", nullptr);
    }
    void TearDown() override {
        fs::permissions(Toy(), fs::perms::owner_all);
        RestoreEnv("HOME", savedHome);
        RestoreEnv("XDG_DATA_HOME", savedDataHome);
    }

    std::string Toy() const { return root.File("usr/lib/lumeko2/"); }
    std::string Home() const { return root.File("home"); }
    static uid_t Uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
    static gid_t Gid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }
    void ReadOnlyToy() const { ::chmod(Toy().c_str(), 0555); }

    static void SetEnv(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
    }
    static void SetEnv(const char* name, std::nullptr_t) { ::unsetenv(name); }
    static std::optional<std::string> Saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void RestoreEnv(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> savedHome = Saved("HOME");
    std::optional<std::string> savedDataHome = Saved("XDG_DATA_HOME");
    TempFolder root;
};

TEST_F(RecordLocationTest, TheRecordStaysBesideTheToyWhileTheUserMayKeepItThere) {
    const std::string beside = Toy() + "my.dat";
    const std::string dataHome = Home() + "/.local/share/lumeko2/my.dat";
    struct Case {
        const char* what;
        bool writableFolder;
        int recordMode; // -1: no record in the folder
        std::string expected;
    } cases[] = {
        {"a writable folder without a record", true, -1, beside},
        {"a writable folder with a read-only record", true, 0444, beside},
        {"a read-only folder without a record", false, -1, dataHome},
        {"a read-only folder with a record the user may write", false, 0666, beside},
        {"a read-only folder with a read-only record", false, 0444, dataHome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(Toy(), fs::perms::owner_all);
        fs::remove(beside);
        if (c.recordMode >= 0) {
            root.Write("usr/lib/lumeko2/my.dat", "\r\n1\r\n0\r\n0\r\n0\r\n");
            ASSERT_EQ(::chown(beside.c_str(), Uid(), Gid()), 0);
            ::chmod(beside.c_str(), static_cast<mode_t>(c.recordMode));
        }
        // Root's own folder, or the user's, open to the user or not.
        ASSERT_EQ(::chown(Toy().c_str(), c.writableFolder ? Uid() : ::geteuid(), Gid()), 0);
        ::chmod(Toy().c_str(), c.writableFolder ? 0755 : 0555);
        EXPECT_EQ(AsUser([&] { return RecordFileName(Toy()); }), c.expected);
    }
}

// The packaged toy's folder holds the package's files alone, whoever may write there (root):
// the record goes to the data folder even beside a record that could be rewritten. Any other
// folder keeps the rule above.
TEST_F(RecordLocationTest, ThePackagedToyKeepsEveryUsersRecordInTheDataFolder) {
    const std::string dataHome = Home() + "/.local/share/lumeko2/my.dat";
    ::chmod(Toy().c_str(), 0777);
    root.Write("usr/lib/lumeko2/my.dat", "\r\n1\r\n0\r\n0\r\n0\r\n");
    ::chmod((Toy() + "my.dat").c_str(), 0666);
    EXPECT_EQ(RecordFileName(Toy(), Toy()), dataHome);
    EXPECT_EQ(AsUser([&] { return RecordFileName(Toy(), Toy()); }), dataHome);
    EXPECT_EQ(RecordFileNameForWriting(Toy(), Toy()), dataHome);
    EXPECT_TRUE(fs::is_directory(Home() + "/.local/share/lumeko2"));
    EXPECT_EQ(RecordFileName(Toy(), Toy() + "elsewhere/"), Toy() + "my.dat");
    EXPECT_EQ(RecordFileName(Toy(), ""), Toy() + "my.dat");
}

TEST_F(RecordLocationTest, AFolderThatDoesNotExistIsNoReasonToMoveTheRecord) {
    EXPECT_EQ(RecordFileName(Toy() + "gone/"), Toy() + "gone/my.dat");
}

TEST_F(RecordLocationTest, TheDataFolderFollowsXdgDataHomeWhenItIsAnAbsolutePath) {
    struct Case {
        const char* dataHome; // nullptr: unset
        std::string expected;
    } cases[] = {
        {nullptr, Home() + "/.local/share/lumeko2/my.dat"},
        {"", Home() + "/.local/share/lumeko2/my.dat"},
        {"relative/data", Home() + "/.local/share/lumeko2/my.dat"},
        {"/srv/data", "/srv/data/lumeko2/my.dat"},
        {"/srv/data/", "/srv/data/lumeko2/my.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        if (c.dataHome)
            SetEnv("XDG_DATA_HOME", c.dataHome);
        else
            SetEnv("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(DataHomeRecordFileName(), c.expected);
    }
}

TEST_F(RecordLocationTest, WithoutHomeTheUsersEntryGivesTheHomeFolder) {
    SetEnv("HOME", nullptr);
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(DataHomeRecordFileName(),
              std::string(entry->pw_dir) + "/.local/share/lumeko2/my.dat");
}

TEST_F(RecordLocationTest, TheRecordFolderIsMadeForTheUserAloneAndAnExistingOneIsLeftAlone) {
    const std::string record = Home() + "/.local/share/lumeko2/my.dat";
    fs::create_directories(Home() + "/.local");
    ::chmod((Home() + "/.local").c_str(), 0755);
    MakeRecordFolder(record);
    struct stat status {};
    ASSERT_EQ(::stat((Home() + "/.local/share/lumeko2").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((Home() + "/.local/share").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((Home() + "/.local").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    MakeRecordFolder(record); // made already: nothing to do

    root.Write("home/file", "");
    try {
        MakeRecordFolder(Home() + "/file/lumeko2/my.dat");
        FAIL() << "a folder was made below a file";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode, ENOTDIR);
    }
}

// The whole round through the play flow, as a system-wide install sees it: the first start
// finds no record (and so counts nothing), the first close makes the data folder and the record
// in it, the next start counts on from there, and the toy's folder is never written.
TEST_F(RecordLocationTest, AReadOnlyToyKeepsItsRecordInTheDataFolderFromTheFirstClose) {
    ReadOnlyToy();
    const std::string answer = AsUser([&] {
        std::string said;
        for (int start = 1; start <= 2; ++start) {
            SpyView view;
            FakeSoundPort port;
            PlayFlow flow(view, port);
            flow.SetFolder(Toy());
            flow.SetRandom([](int) { return 0; });
            try {
                flow.FormCreate();
            } catch (const EInOutError& error) {
                said += "create: " + error.Message() + "; ";
            }
            flow.FormClose();
            said += ReadFileString(Home() + "/.local/share/lumeko2/my.dat") + "; ";
        }
        return said;
    });
    EXPECT_EQ(answer, "create: Cannot read the play record \"my.dat\": " +
                          std::string(std::strerror(ENOENT)) +
                          "; \r\n0\r\n0\r\n0\r\n0\r\n; \r\n1\r\n0\r\n0\r\n0\r\n; ");
    EXPECT_FALSE(fs::exists(Toy() + "my.dat"));
}

} // namespace
