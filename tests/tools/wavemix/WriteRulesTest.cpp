// How the tool writes OUT where the kernel's rules decide: access lists, another user's link in
// a shared folder, a full small disk, a file mounted over its name, /proc's own links, a path as
// long as the system takes, a closed standard output; and the library's own lines on standard
// error. Files of other users and the user nobody are real; such cases need root.
#include "tests/tools/wavemix/ToolRun.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

uid_t Nobody() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

gid_t NobodysGroup() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_gid : 65534;
}

// A shell command's exit status; -1 when it did not exit.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class WriteRules : public testing::Test {
protected:
    void SetUp() override {
        dir = FTemp.Path();
        // Others may reach the folder and read the waves, so that nobody can run the cases.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        fs::create_directories(dir + "settings");
        env = {{"WINDIR", dir + "settings"}, {"WAVEOUT_DRIVER", std::nullopt}};
        // Half a second of 8-bit mono.
        std::string samples;
        for (int i = 0; i < 5512; ++i)
            samples.push_back(static_cast<char>(i * 7 % 256));
        sound = WaveBytes(1, 11025, 8, samples);
        Write("s.wav", sound);
        ASSERT_EQ(chmod(Path("s.wav").c_str(), 0644), 0);
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary) << bytes;
    }
    std::string Path(const std::string& name) const { return dir + name; }
    ToolResult Run(const std::vector<std::string>& args) { return RunTool(args, env); }
    ToolResult RunAsNobody(const std::vector<std::string>& args) {
        return RunToolAs(Nobody(), args, env);
    }
    // Mounts a tmpfs of `size` on `folder`; false when this process may not.
    bool MountSmallDisk(const std::string& folder, const std::string& size) {
        fs::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            return false;
        FMounts.push_back(folder);
        return true;
    }
    void TearDown() override {
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }

    TempFolder FTemp{"wavemix-write-rules"};
    std::vector<std::string> FMounts;
    std::string dir;
    ToolEnv env;
    std::string sound;
};

// Cases that mount or run as nobody beside files of other users; without root they cannot.
#define NEEDS_ROOT(why)                                                                            \
    if (geteuid() != 0)                                                                            \
    GTEST_SKIP() << "the case needs root: " why

TEST_F(WriteRules, ACopyInPlaceThatDoesNotFitLeavesTheOldContentWhole) {
    NEEDS_ROOT("it mounts a small tmpfs");
    const std::string disk = Path("disk");
    if (!MountSmallDisk(disk, "64k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    const std::string out = disk + "/o.wav";
    ToolResult first = Run({"render", "--out", out, "0:" + Path("s.wav") + "*3"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string old = ReadFileString(out);
    // A second name makes the write a copy in place.
    ASSERT_EQ(link(out.c_str(), (disk + "/link.wav").c_str()), 0);
    ToolResult bigger = Run({"render", "--out", out, "0:" + Path("s.wav") + "*5"});
    EXPECT_EQ(bigger.status, 1);
    EXPECT_EQ(bigger.err, "wavemix: cannot write '" + out + "': No space left on device\n");
    EXPECT_EQ(ReadFileString(out), old) << "the old content was cut";
    EXPECT_EQ(ReadFileString(disk + "/link.wav"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 2);
    // Where it fits, both names get the new content.
    ToolResult smaller = Run({"render", "--out", out, "0:" + Path("s.wav") + "*1"});
    EXPECT_EQ(smaller.status, 0) << smaller.err;
    EXPECT_EQ(ReadFileString(disk + "/link.wav").size(), 44u + 2 * 5512);
}

TEST_F(WriteRules, ALinkInASharedStickyFolderIsFollowedOnlyWhereTheKernelWould) {
    NEEDS_ROOT("links of another user are made, and root's file is the one at stake");
    // A world-writable sticky folder of root's, as /tmp; the file root keeps elsewhere.
    const std::string shared = Path("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    Write("precious", "root's own");
    const auto linkOf = [&](const std::string& name, uid_t owner) {
        const std::string at = shared + "/" + name;
        EXPECT_EQ(symlink(Path("precious").c_str(), at.c_str()), 0);
        EXPECT_EQ(lchown(at.c_str(), owner, owner), 0);
        return at;
    };
    const std::string planted = linkOf("out.wav", Nobody());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", Path("s.wav"), planted},
          std::vector<std::string>{"render", "-o", planted, "0:" + Path("s.wav")}}) {
        SCOPED_TRACE(args[0]);
        ToolResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "wavemix: cannot write '" + planted +
                                  "': another user's link in a shared sticky folder is not "
                                  "followed\n");
        EXPECT_EQ(ReadFileString(Path("precious")), "root's own");
        EXPECT_TRUE(fs::is_symlink(planted));
    }
    // A link there that stands for a folder on the way counts as much.
    fs::create_directory(Path("root-only"));
    const std::string through = shared + "/folder";
    ASSERT_EQ(symlink(Path("root-only").c_str(), through.c_str()), 0);
    ASSERT_EQ(lchown(through.c_str(), Nobody(), NobodysGroup()), 0);
    ToolResult viaFolder = Run({"convert", Path("s.wav"), through + "/made.wav"});
    EXPECT_EQ(viaFolder.status, 1);
    EXPECT_NE(viaFolder.err.find("another user's link in a shared sticky folder"),
              std::string::npos)
        << viaFolder.err;
    EXPECT_FALSE(fs::exists(Path("root-only/made.wav")));

    // The writer's own link, and one of the folder's owner, lead where they say.
    const std::string own = linkOf("own.wav", 0);
    ToolResult followed = Run({"convert", Path("s.wav"), own});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(ReadFileString(Path("precious")), sound);
    Write("precious", "root's own");
    ASSERT_EQ(chown(shared.c_str(), Nobody(), NobodysGroup()), 0);
    ToolResult ofTheOwner = Run({"convert", Path("s.wav"), planted});
    EXPECT_EQ(ofTheOwner.status, 0) << ofTheOwner.err;
    EXPECT_EQ(ReadFileString(Path("precious")), sound);
}

TEST_F(WriteRules, OnlyTheWritersOwnStagingFilesGo) {
    const char* mine[] = {"out.wav.tmpbackup", "out.wav.tmp2024v1", ".out.wav.tmpABCDEF",
                          ".out.wav.~wavemix-staging-Abc123"};
    for (const char* name : mine)
        Write(name, name);
    ToolResult result = Run({"convert", Path("s.wav"), Path("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    ToolResult again = Run({"convert", Path("s.wav"), Path("out.wav")});
    EXPECT_EQ(again.status, 0) << again.err;
    for (const char* name : mine)
        EXPECT_EQ(ReadFileString(Path(name)), name) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7)
        << "the wave, OUT, the settings folder and the user's four files";
}

TEST_F(WriteRules, AnAccessListThatGrantsWritingIsHonoured) {
    NEEDS_ROOT("the program runs as nobody beside files of root");
    // A folder of mode 755 that nobody may write through its access list, and a file of root's
    // that nobody may write through its own.
    const std::string folder = Path("granted");
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(Shell("setfacl -m u:nobody:rwx " + Quoted(folder)), 0) << "setfacl (package acl)";
    Write("granted/theirs.wav", "old");
    ASSERT_EQ(chmod(Path("granted/theirs.wav").c_str(), 0644), 0);
    ASSERT_EQ(Shell("setfacl -m u:nobody:rw " + Quoted(Path("granted/theirs.wav"))), 0);
    ToolResult made = RunAsNobody({"convert", Path("s.wav"), folder + "/new.wav"});
    ASSERT_NE(made.status, 126) << made.err;
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadFileString(folder + "/new.wav"), sound);
    ToolResult replaced = RunAsNobody({"convert", Path("s.wav"), folder + "/theirs.wav"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFileString(folder + "/theirs.wav"), sound);
    struct stat info {};
    ASSERT_EQ(stat((folder + "/theirs.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "root's file stays root's";

    // Without the grant the kernel says no, and so does the tool.
    ASSERT_EQ(Shell("setfacl -b " + Quoted(folder) + " " + Quoted(folder + "/theirs.wav")), 0);
    for (const std::string& target : {folder + "/other.wav", folder + "/theirs.wav"}) {
        SCOPED_TRACE(target);
        ToolResult refused = RunAsNobody({"convert", Path("s.wav"), target});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "wavemix: cannot write '" + target + "': Permission denied\n");
    }
}

TEST_F(WriteRules, ARewriteKeepsTheAccessListAndTheAttributes) {
    Write("f.wav", "old");
    ASSERT_EQ(chmod(Path("f.wav").c_str(), 0640), 0);
    ASSERT_EQ(Shell("setfacl -m u:nobody:rw,m::r " + Quoted(Path("f.wav"))), 0)
        << "setfacl (package acl)";
    ASSERT_EQ(Shell("setfattr -n user.note -v x " + Quoted(Path("f.wav"))), 0)
        << "setfattr (package attr)";
    const std::string listBefore = Path("acl-before");
    ASSERT_EQ(Shell("getfacl -cp " + Quoted(Path("f.wav")) + " > " + Quoted(listBefore)), 0);
    struct stat before {};
    ASSERT_EQ(stat(Path("f.wav").c_str(), &before), 0);

    ToolResult result = Run({"convert", Path("s.wav"), Path("f.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileString(Path("f.wav")), sound);
    ASSERT_EQ(Shell("getfacl -cp " + Quoted(Path("f.wav")) + " > " + Quoted(Path("acl-after"))), 0);
    EXPECT_EQ(ReadFileString(Path("acl-after")), ReadFileString(listBefore));
    char value[16] = {};
    EXPECT_EQ(getxattr(Path("f.wav").c_str(), "user.note", value, sizeof value), 1);
    EXPECT_STREQ(value, "x");
    struct stat after {};
    ASSERT_EQ(stat(Path("f.wav").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the group may write now";
    EXPECT_LT(getxattr(Path("f.wav").c_str(), "user.wavemix-staging", value, sizeof value), 0);

    // What the folder's default list gives a new file does not reach one that had no list.
    fs::create_directory(Path("inherit"));
    Write("inherit/plain.wav", "old");
    ASSERT_EQ(chmod(Path("inherit/plain.wav").c_str(), 0644), 0);
    ASSERT_EQ(Shell("setfacl -d -m u:nobody:rwx " + Quoted(Path("inherit"))), 0);
    ToolResult plain = Run({"convert", Path("s.wav"), Path("inherit/plain.wav")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(Shell("getfacl -cp " + Quoted(Path("inherit/plain.wav")) + " > " +
                    Quoted(Path("acl-plain"))),
              0);
    EXPECT_EQ(ReadFileString(Path("acl-plain")), "user::rw-\ngroup::r--\nother::r--\n\n");
}

TEST_F(WriteRules, APathAsLongAsTheSystemTakesIsWritten) {
    // Folders of 200 bytes down to a path of 4090 bytes, the longest one a little short of it.
    std::string path = dir;
    while (path.size() + 201 + 20 < 4090) {
        path += std::string(200, 'd') + "/";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path.size();
    }
    path += std::string(4090 - path.size() - 4, 'n') + ".wav";
    ASSERT_EQ(path.size(), 4090u);
    for (int pass = 0; pass < 2; ++pass) { // new, then replaced
        SCOPED_TRACE(pass);
        ToolResult result = Run({"convert", Path("s.wav"), path});
        EXPECT_EQ(result.status, 0) << result.err.substr(0, 200);
    }
    EXPECT_EQ(ReadFileString(path), sound);
}

TEST_F(WriteRules, TheKernelsOwnLinksLeadToWhatTheyOpen) {
    const std::string tool = Quoted(WAVEMIX_TOOL);
    const std::string settings = "WINDIR=" + Quoted(dir + "settings") + " ";
    // Standard output is a pipe.
    const std::string err = Path("err");
    EXPECT_EQ(Shell(settings + tool + " convert " + Quoted(Path("s.wav")) + " /dev/stdout 2>" +
                    Quoted(err) + " | cat >/dev/null"),
              0);
    EXPECT_EQ(ReadFileString(err), "wavemix: cannot write '/dev/stdout': not a regular file\n");
    // A descriptor open on a file whose name is gone gets the content; no file is made for
    // the text of its link.
    const std::string script = "cd " + Quoted(dir) + " && exec 3>gone.wav && rm gone.wav && " +
                               settings + tool + " convert s.wav /proc/self/fd/3 2>err && " +
                               "wc -c </proc/$$/fd/3 >size";
    EXPECT_EQ(Shell("bash -c " + Quoted(script)), 0) << ReadFileString(err);
    EXPECT_EQ(ReadFileString(Path("size")), std::to_string(sound.size()) + "\n");
    EXPECT_FALSE(fs::exists(Path("gone.wav (deleted)")));
    EXPECT_FALSE(fs::exists(Path("gone.wav")));
}

TEST_F(WriteRules, AFileMountedOverItsNameIsWrittenInPlace) {
    NEEDS_ROOT("it bind-mounts a file");
    Write("real.wav", "old");
    Write("out.wav", "covered");
    if (mount(Path("real.wav").c_str(), Path("out.wav").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    FMounts.push_back(Path("out.wav"));
    ToolResult result = Run({"convert", Path("s.wav"), Path("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileString(Path("out.wav")), sound);
    umount2(Path("out.wav").c_str(), MNT_DETACH);
    FMounts.clear();
    EXPECT_EQ(ReadFileString(Path("real.wav")), sound);
    EXPECT_EQ(ReadFileString(Path("out.wav")), "covered");
}

TEST_F(WriteRules, AClosedStandardOutputIsNoFailureOfACommandThatPrintsNothing) {
    const std::string tool = Quoted(WAVEMIX_TOOL);
    const std::string settings = "WINDIR=" + Quoted(dir + "settings") + " ";
    for (const std::string& args :
         {" convert " + Quoted(Path("s.wav")) + " " + Quoted(Path("a.wav")),
          " render -o " + Quoted(Path("b.wav")) + " 0:" + Quoted(Path("s.wav"))}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Shell(settings + tool + args + " >&- 2>" + Quoted(Path("err"))), 0);
        EXPECT_EQ(ReadFileString(Path("err")), "");
    }
    EXPECT_EQ(ReadFileString(Path("a.wav")), sound);
    EXPECT_EQ(ReadFileString(Path("b.wav")), sound);
    // A command that prints does fail there.
    EXPECT_EQ(Shell(settings + tool + " info " + Quoted(Path("s.wav")) + " >&- 2>/dev/null"), 1);
}

TEST_F(WriteRules, TheLibrarysOwnLinesEscapeWhatTheyQuote) {
    env["WAVEOUT_DRIVER"] = "bogus\x1b[2J\nfake line\xe2\x80\xae";
    ToolResult driver = RunTool({"play", Path("s.wav")}, env, 20000);
    EXPECT_EQ(driver.err.rfind("WAVEOUT_DRIVER=bogus\\x1b[2J\\nfake line\\u{202e}: no such output "
                               "driver in this build (",
                               0),
              0u)
        << driver.err;
    EXPECT_EQ(driver.err.find('\x1b'), std::string::npos);

    const std::string recording = Path("no\nsuch\x1b[0m") + "/played.wav";
    env["WAVEOUT_DRIVER"] = "wav:" + recording;
    ToolResult wav = RunTool({"play", Path("s.wav")}, env, 20000);
    EXPECT_EQ(wav.status, 1);
    EXPECT_NE(wav.err.find(dir + "no\\nsuch\\x1b[0m/played.wav: cannot record: No such file or "
                                 "directory\n"),
              std::string::npos)
        << wav.err;
}

} // namespace
