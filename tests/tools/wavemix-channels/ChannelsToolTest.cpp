// wavemix-channels as a user runs it: the command line, the layouts it refuses (exit 1, one
// line on standard error, no dialog, the file untouched) and what OK writes back.
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/wavemix/ToolRun.h"
#include "tools/wavemix-channels/ChannelsCli.h"
#include "tools/wavemix-channels/ChannelsEdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Truncates an existing file in place, so its inode, owner and mode stay; a new file gets 0666
// less the umask. A failed write goes unreported here and shows up in the comparisons that follow.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Changes the first occurrence only. When `from` is missing the test is marked as failed but goes
// on with the text unchanged, so a fixture that no longer holds the expected line is reported by
// that line.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Without a display: a tool that tried to open its dialog would end by a signal, not exit 1.
const ToolEnv NoDisplay = {{"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::string("xcb")}};

// Read once, before main() runs. The cases below count on its lines "Channels = 15" and "Left =
// 197", on LF line ends and on WaveMix1 being its one TWaveMix; a change to the resource must keep
// these or change the tests with it.
const std::string ToyLayout = ReadFileString(LUMEKO_SOURCE_DIR "/resources/Unit1.layout");

// GoogleTest builds a new fixture object for each test, so each one starts in an empty folder,
// which goes with FTemp when the test ends.
class ChannelsToolTest : public testing::Test {
protected:
    void SetUp() override { Folder = FTemp.Folder().string(); }

    // Answers the full path. A second call with the same name overwrites the first layout, which
    // the tests that loop use to start each pass afresh.
    std::string Layout(const std::string& text, const std::string& name = "form.layout") {
        std::string path = Folder + "/" + name;
        WriteFile(path, text);
        return path;
    }

    TempFolder FTemp{"wavemix-channels"};
    std::string Folder;
};

// Runs the real tool once per row and compares its whole standard error, so an extra line, or a
// warning from Qt, fails the row just as a wrong message does.
TEST_F(ChannelsToolTest, RefusedLayoutsExitOneWithOneLineAndNoDialog) {
    const std::string form = "[Form1 : TForm1]\nCaption = \"x\"\n";
    // In `message`, '@' stands for the layout's path, which is known only at run time; Replace()
    // fills in one '@', so a message may hold just one.
    struct Refusal {
        const char* what;
        std::string text; // empty: no file at all
        std::string component;
        std::string message; // after "wavemix-channels: " and the path where it begins so
    };
    const Refusal cases[] = {
        {"a missing file", "", "", "cannot read '@': No such file or directory"},
        {"no TWaveMix", form + "[cg : TImage]\nLeft = 0\n", "", "@ holds no TWaveMix component"},
        {"several and none named",
         form + "[Mix1 : TWaveMix]\nChannels = 1\n[Mix2 : TWaveMix]\n[Mix3 : TWaveMix]\n", "",
         "@ holds several TWaveMix components (Mix1, Mix2, Mix3); name the one to edit"},
        {"the named one is missing", form + "[WaveMix1 : TWaveMix]\n", "WaveMix2",
         "@ has no component 'WaveMix2'"},
        {"the named one is no TWaveMix", form + "[cg : TImage]\n[WaveMix1 : TWaveMix]\n", "cg",
         "'cg' in @ is a TImage, not a TWaveMix"},
        {"the named one is the form", form + "[WaveMix1 : TWaveMix]\n", "Form1",
         "'Form1' in @ is a TForm1, not a TWaveMix"},
        {"a name given twice", form + "[Mix : TWaveMix]\n[Mix : TWaveMix]\n", "Mix",
         "@ holds several TWaveMix components named 'Mix'"},
        {"a name given twice, to no TWaveMix", form + "[Mix : TImage]\n[Mix : TImage]\n", "Mix",
         "@ holds several components named 'Mix', none of them a TWaveMix"},
        {"an escape sequence", "[F : TForm1]\n\033]0;X\007 = 1\n", "",
         "@: Line 2 of the layout: not a property name: \\x1b]0;X\\x07"},
        {"a huge bad line", form + "Left = 1" + std::string(10 << 20, 'x') + "\n", "",
         "@: Line 3 of the layout: not an integer: 1" + std::string(59, 'x') + "..."},
        {"CR-only line ends", "[Form1 : TForm1]\r[WaveMix1 : TWaveMix]\rChannels = 15\r", "",
         "@: Line 1 of the layout: a line ends in a lone carriage return (the lines must end in "
         "LF or CR LF)"},
        {"a layout the reader refuses", form + "[WaveMix1 : TWaveMix]\nChannels 15\n", "",
         "@: Line 4 of the layout: a property needs \"Name = value\""},
        {"a layout with no form", "# nothing\n", "", "@: The layout holds no form"},
        {"Channels above 255", form + "[WaveMix1 : TWaveMix]\nActivated = true\nChannels = 256\n",
         "", "@: Line 5: Channels must be 0 to 255, not 256"},
        {"Channels below 0", form + "[WaveMix1 : TWaveMix]\nChannels = -1\n", "WaveMix1",
         "@: Line 4: Channels must be 0 to 255, not -1"},
        {"Channels beyond 32 bits", form + "[WaveMix1 : TWaveMix]\nChannels = 4294967296\n", "",
         "@: Line 4: Channels must be 0 to 255, not 4294967296"},
        {"Channels beyond 64 bits",
         form + "[WaveMix1 : TWaveMix]\nChannels = -99999999999999999999\n", "",
         "@: Line 4: Channels must be 0 to 255, not -99999999999999999999"},
        {"Channels no number", form + "[WaveMix1 : TWaveMix]\nChannels = [Ch0]\n", "",
         "@: Line 4: property \"Channels\" needs a 32-bit integer"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Folder + "/refused.layout";
        // Clears the previous row's layout, so that a row with empty text really finds no file. On
        // the first pass there is nothing to remove, and the result is ignored.
        unlink(path.c_str());
        if (!c.text.empty())
            WriteFile(path, c.text);
        // An empty component means that the argument is left out altogether; passing "" would be a
        // command line error with exit 2 (see CommandLine).
        std::vector<std::string> args{path};
        if (!c.component.empty())
            args.push_back(c.component);
        ToolResult result = RunTool(args, NoDisplay);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "wavemix-channels: " + Replace(c.message, "@", path) + "\n");
        EXPECT_EQ(result.out, "");
        // The row without a file has nothing to compare; in the others a refusal must leave each
        // byte as it was.
        if (!c.text.empty()) {
            EXPECT_EQ(ReadFileString(path), c.text);
        }
    }
}

TEST_F(ChannelsToolTest, AFileThatCannotBeReadOrWrittenIsRefusedNamingIt) {
    ToolResult folder = RunTool({Folder}, NoDisplay);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "wavemix-channels: cannot read '" + Folder + "': Is a directory\n");

    // A FIFO must be refused at once, not waited on for a writer.
    std::string fifo = Folder + "/fifo.layout";
    // Mode 0644 lets the tool open it, so the refusal has to come from the kind of file and not
    // from its permissions. A plain blocking open for reading would wait here for ever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ToolResult pipe = RunTool({fifo}, NoDisplay);
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err, "wavemix-channels: cannot read '" + fifo + "': not a regular file\n");

    // Read-only for everyone: refused before any dialog, for root too.
    std::string path = Layout(ToyLayout);
    // Root may open a 0444 file for writing all the same, so when the tests run as root the
    // expected refusal can't come from such an open failing.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ToolResult readOnly = RunTool({path}, NoDisplay);
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err, "wavemix-channels: cannot write '" + path + "': Permission denied\n");
    EXPECT_EQ(ReadFileString(path), ToyLayout);
}

TEST_F(ChannelsToolTest, NoDisplayIsAnErrorOfItsOwnOnceTheLayoutIsGood) {
    std::string path = Layout(ToyLayout);
    // Unlike NoDisplay this also unsets QT_QPA_PLATFORM, so no platform is named and the tool has
    // to report the missing display itself. The layout is a good one because a bad one is reported
    // first, as the refusals above show.
    ToolResult result = RunTool({path}, {{"DISPLAY", std::nullopt},
                                         {"WAYLAND_DISPLAY", std::nullopt},
                                         {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "wavemix-channels: cannot open a display: neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set\n");
    EXPECT_EQ(ReadFileString(path), ToyLayout);
}

TEST_F(ChannelsToolTest, OkRewritesOnlyThatComponentsChannelsLine) {
    std::string path = Layout(ToyLayout);
    // With no component named, the layout's one TWaveMix is taken, and its name is filled in for
    // the caller.
    ChannelsEdit edit = OpenChannelsEdit(path, "");
    EXPECT_EQ(edit.component, "WaveMix1");
    EXPECT_EQ(edit.channels, 15);
    SaveChannelsEdit(edit, 31);
    // Comparing the whole text proves that nothing else moved. The newlines around the pattern tie
    // it to a complete line, so a longer number or a longer property name can't match.
    EXPECT_EQ(ReadFileString(path), Replace(ToyLayout, "\nChannels = 15\n", "\nChannels = 31\n"));

    // The same in a layout kept with CR LF line ends, through a link, which stays a link to
    // the file that keeps its permissions.
    std::string crlf;
    // Each LF becomes CR LF and other characters are copied, so "Channels = 15\n" turns into
    // "Channels = 15\r\n".
    for (char c : ToyLayout)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string real = Layout(crlf, "real.layout");
    // A mode other than the 0644 that a new file gets under the common umask 022, so a save that
    // made a new file without copying the mode would show.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    std::string link = Folder + "/link.layout";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ChannelsEdit viaLink = OpenChannelsEdit(link, "WaveMix1");
    SaveChannelsEdit(viaLink, 0);
    EXPECT_EQ(ReadFileString(real), Replace(crlf, "\r\nChannels = 15\r\n", "\r\nChannels = 0\r\n"));
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it: a save that renamed a new file
    // over the link would leave a regular file here.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The TImage of the same name comes first, so a search by name alone would stop at the wrong
// section. Two components share the name but only one is a TWaveMix, so the choice is clear; the
// refusal table has the rows where it isn't.
TEST_F(ChannelsToolTest, TheComponentIsChosenByClassAsWellAsByName) {
    const std::string text = "[Form1 : TForm1]\n"
                             "[WaveMix1 : TImage]\n"
                             "Left = 0\n"
                             "[WaveMix1 : TWaveMix]\n"
                             "Channels = 3\n";
    for (const char* name : {"WaveMix1", ""}) {
        SCOPED_TRACE(name);
        // Written anew in each pass, since the pass before has left Channels at 5.
        std::string path = Layout(text);
        ChannelsEdit edit = OpenChannelsEdit(path, name);
        EXPECT_EQ(edit.channels, 3);
        SaveChannelsEdit(edit, 5);
        EXPECT_EQ(ReadFileString(path), Replace(text, "Channels = 3", "Channels = 5"));
    }
}

// Runs `body` in a child, as the ordinary user nobody when `ordinary`; answers what it raised.
std::string InChild(bool ordinary, const std::function<void()>& body) {
    // The pipe brings the child's error text back to the parent; an empty answer means that `body`
    // raised nothing. What `body` changes in memory stays in the child, so only its effect on
    // files and this text can be checked.
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    // Giving up root through setuid can't be undone, so it happens in a child and the test process
    // keeps its rights for the cases that follow.
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string out;
        // The user id goes last: once it is changed, the process no longer has the right to drop
        // its groups or change its group id. If a step fails, `body` is not run and the test sees
        // this text instead.
        if (ordinary && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            out = "cannot become nobody";
        else
            try {
                body();
            } catch (const std::exception& error) {
                out = error.what();
            }
        ssize_t put = write(ends[1], out.data(), out.size());
        (void)put;
        // Leaves without exit handlers, static destructors or a flush of the output buffers copied
        // from the parent, which would otherwise run or print a second time.
        _exit(0);
    }
    // The parent must close its own writing end first: while one stays open, read() sees no end of
    // file and the loop below would hang.
    close(ends[1]);
    std::string out;
    char buffer[512];
    // Reads until the child's end closes (0) or an error (-1); a message longer than the buffer
    // arrives in pieces.
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    int status = 0;
    // Reaps the child, so that no zombie stays behind for the rest of the run.
    waitpid(child, &status, 0);
    return out;
}

// Each row is a file on which writing a new file and renaming it over the old one would fail or
// change more than the content: its owner, its other name, or a folder that doesn't allow it.
// Afterwards the content must be new, with owner, mode and folder listing as the row says.
TEST_F(ChannelsToolTest, OkChangesOnlyTheContentWhateverTheFileIs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the cases need files of other users";
    const std::string edited = Replace(ToyLayout, "\nChannels = 15\n", "\nChannels = 31\n");
    struct Case {
        const char* what;
        bool ordinary; // run as nobody, not as root
        // Makes the layout in `folder` (root's, 0755) and answers its path.
        std::function<std::string(const std::string& folder)> setUp;
        uid_t owner; // whom it belongs to afterwards
        mode_t mode; // and its mode
    };
    const Case cases[] = {
        {"another user's layout, edited by root", false,
         [](const std::string& folder) {
             std::string path = folder + "/form.layout";
             WriteFile(path, ToyLayout);
             EXPECT_EQ(chown(path.c_str(), 1234, 1234), 0);
             return path;
         },
         1234, 0644},
        {"a layout with a second name", false,
         [](const std::string& folder) {
             std::string path = folder + "/form.layout";
             WriteFile(path, ToyLayout);
             // A hard link: both names lead to one inode, so text written in place shows under
             // both, while a rename over one name would leave the old text under the other.
             EXPECT_EQ(link(path.c_str(), (folder + "/second.layout").c_str()), 0);
             return path;
         },
         0, 0644},
        {"a writable layout in a folder the user cannot write", true,
         [](const std::string& folder) {
             std::string path = folder + "/form.layout";
             WriteFile(path, ToyLayout);
             // Nobody owns the file, but the folder is root's with mode 0755: the file can be
             // written, yet no temporary file can be made beside it.
             EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
             return path;
         },
         65534, 0644},
        {"another user's 666 layout in a sticky folder", true,
         [](const std::string& folder) {
             // The sticky bit lets anyone add files here, but only the owner of a file or of the
             // folder, or root, may rename over or remove one. Nobody can therefore write this
             // layout but not replace it.
             EXPECT_EQ(chmod(folder.c_str(), 01777), 0);
             std::string path = folder + "/form.layout";
             WriteFile(path, ToyLayout);
             EXPECT_EQ(chown(path.c_str(), 1234, 1234), 0);
             // Set by hand, because the umask of 022 during set-up would leave the new file at
             // 0644.
             EXPECT_EQ(chmod(path.c_str(), 0666), 0);
             return path;
         },
         1234, 0666},
        {"a name of 255 bytes", false,
         [](const std::string& folder) {
             // 248 characters and the 7 of ".layout" make 255, the longest file name that common
             // Linux file systems take, so a temporary name made by adding a suffix would be too
             // long.
             std::string path = folder + "/" + std::string(248, 'n') + ".layout";
             WriteFile(path, ToyLayout);
             return path;
         },
         0, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp("wavemix-channels-save");
        const std::string folder = temp.Folder().string();
        // TempFolder makes its folder 0700, which would keep nobody from even reaching the layout.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        // Fixes the mode of files made by setUp at 0644, which the table expects, whatever umask
        // the tests were started with; the old one is back before the save runs.
        const mode_t umaskBefore = umask(022);
        const std::string path = c.setUp(folder);
        umask(umaskBefore);
        // Taken after set-up, so that a second name counts as present before the save.
        const std::string listing = temp.Listing();
        // Opening and saving both happen in the child, so that both run with the row's rights.
        EXPECT_EQ(InChild(c.ordinary,
                          [&] {
                              ChannelsEdit edit = OpenChannelsEdit(path, "");
                              SaveChannelsEdit(edit, 31);
                          }),
                  "");
        EXPECT_EQ(ReadFileString(path), edited);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (info.st_nlink > 1) {
            EXPECT_EQ(ReadFileString(folder + "/second.layout"), edited) << "the names were parted";
        }
        EXPECT_EQ(temp.Listing(), listing) << "something was left behind";
    }
}

// The edit remembers the layout as it was opened, and the save is refused when the file no longer
// matches it.
TEST_F(ChannelsToolTest, ALayoutChangedWhileTheDialogWasOpenIsNotOverwritten) {
    std::string path = Layout(ToyLayout);
    ChannelsEdit edit = OpenChannelsEdit(path, "WaveMix1");
    // Touches another component property than Channels and keeps the file's length, so neither a
    // look at the Channels line nor a comparison of sizes would notice it.
    const std::string meanwhile = Replace(ToyLayout, "Left = 197", "Left = 198");
    WriteFile(path, meanwhile);
    try {
        SaveChannelsEdit(edit, 31);
        ADD_FAILURE() << "no error";
    } catch (const ChannelsError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write '" + path +
                      "': it changed while the dialog was open; nothing written");
    }
    EXPECT_EQ(ReadFileString(path), meanwhile);
}

TEST_F(ChannelsToolTest, ASaveWaitsForOneUnderWayAndThenSeesItsChange) {
    std::string path = Layout(ToyLayout);
    ChannelsEdit edit = OpenChannelsEdit(path, "WaveMix1");
    // Another editor's save holds the layout's lock while it replaces the file.
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so a save that opens the file itself is held up
    // even within this process; that is why a thread will do and no second process is needed.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Set by the thread and read only after join(), so it needs no lock of its own.
    std::string outcome = "still saving";
    std::thread saving([&] {
        try {
            SaveChannelsEdit(edit, 31);
            outcome = "";
        } catch (const ChannelsError& error) {
            outcome = error.what();
        }
    });
    // Gives the save time to reach the lock. A slower thread doesn't break the test: it finds the
    // changed file later and has to give the same error.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string meanwhile = Replace(ToyLayout, "Left = 197", "Left = 198");
    WriteFile(Folder + "/other.layout", meanwhile);
    // The path now leads to a new inode while the lock is still on the old one. A save that waited
    // for the old file must look at the path again, or it would miss this change.
    ASSERT_EQ(rename((Folder + "/other.layout").c_str(), path.c_str()), 0);
    // Closing the one descriptor of this description releases the lock and lets the save go on.
    close(held);
    saving.join();
    EXPECT_EQ(outcome,
              "cannot write '" + path + "': it changed while the dialog was open; nothing written");
    EXPECT_EQ(ReadFileString(path), meanwhile);
}

TEST_F(ChannelsToolTest, OfTwoSavesAtOnceOneIsRefused) {
    const std::string path = Layout(ToyLayout);
    // A race shows only now and then, so it is tried 30 times; the layout is put back at the start
    // of each round.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        WriteFile(path, ToyLayout);
        // One editor unticks channel 0, the other channel 1.
        ChannelsEdit first = OpenChannelsEdit(path, "");
        ChannelsEdit second = OpenChannelsEdit(path, "");
        std::string outcomes[2];
        std::atomic<int> ready{0};
        // Each thread reports itself and spins until both are there, so that the two saves begin
        // as close together as possible.
        auto save = [&](const ChannelsEdit& edit, BYTE channels, std::string& outcome) {
            ++ready;
            while (ready.load() < 2) {
            }
            try {
                SaveChannelsEdit(edit, channels);
            } catch (const ChannelsError& error) {
                outcome = error.what();
            }
        };
        // Channels is a bit mask here: 15 is 1111 in binary, 14 (1110) lacks bit 0 and 13 (1101)
        // lacks bit 1. std::thread copies its arguments, so std::ref is needed for the outcome to
        // reach the array.
        std::thread one(save, std::cref(first), BYTE{14}, std::ref(outcomes[0]));
        std::thread other(save, std::cref(second), BYTE{13}, std::ref(outcomes[1]));
        one.join();
        other.join();
        const int refused = (outcomes[0].empty() ? 0 : 1) + (outcomes[1].empty() ? 0 : 1);
        // 0 means that both saves went through, the later one over the earlier; 2 means that each
        // was refused and neither edit was kept.
        ASSERT_EQ(refused, 1) << "both saved, one edit is lost: '" << outcomes[0] << "' '"
                              << outcomes[1] << "'";
        // The text expected of whichever save won, worked out from its own edit, since either
        // thread may come first.
        const std::string kept =
            outcomes[0].empty() ? ChannelsEditText(first, 14) : ChannelsEditText(second, 13);
        EXPECT_EQ(ReadFileString(path), kept);
    }
    // Listing() puts a space after each name, so this says that the layout is the only file left
    // after all rounds, with no lock or temporary file beside it.
    EXPECT_EQ(FTemp.Listing(), "form.layout ");
}

TEST_F(ChannelsToolTest, ALayoutOfThousandsOfMixersNamesAFewInItsError) {
    std::string text = "[Form1 : TForm1]\n";
    // The message names the first 5 and counts the others: 200000 - 5 = 199995. The error thus
    // stays one short line however many there are.
    for (int i = 0; i < 200000; ++i)
        text += "[Mix" + std::to_string(i) + " : TWaveMix]\nChannels = 1\n";
    const std::string path = Layout(text);
    try {
        OpenChannelsEdit(path, "");
        ADD_FAILURE() << "no error";
    } catch (const ChannelsError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path + " holds several TWaveMix components (Mix0, Mix1, Mix2, Mix3, Mix4 and "
                         "199995 more); name the one to edit");
    }
}

TEST_F(ChannelsToolTest, AComponentWithoutChannelsIsZeroAndGetsTheLineAtTheEndOfItsSection) {
    // The blank line before the next heading is there on purpose: the new line must follow the
    // last property, not the gap.
    const std::string text = "[Form1 : TForm1]\n"
                             "[WaveMix1 : TWaveMix]\n"
                             "Activated = true\n"
                             "\n"
                             "[cg : TImage]\n"
                             "Left = 0\n";
    std::string path = Layout(text);
    ChannelsEdit edit = OpenChannelsEdit(path, "");
    // A missing property reads as 0 and is no error.
    EXPECT_EQ(edit.channels, 0);
    // OK without a change still stores the value: the component always writes it.
    SaveChannelsEdit(edit, 0);
    EXPECT_EQ(ReadFileString(path),
              Replace(text, "Activated = true\n", "Activated = true\nChannels = 0\n"));
    // Nothing else is left behind in the folder.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + Folder + "')\" = form.layout").c_str()), 0);
}

TEST_F(ChannelsToolTest, CommandLine) {
    ToolResult help = RunTool({"--help"}, NoDisplay);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, ChannelsUsage());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: wavemix-channels LAYOUT [COMPONENT]\n", 0), 0u);
    ToolResult version = RunTool({"--version"}, NoDisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "wavemix-channels " WAVEMIX_VERSION "\n");

    struct Wrong {
        std::vector<std::string> args;
        const char* message;
    };
    // Mistakes on the command line end with 2, a refused layout with 1. The files named here don't
    // exist, so these messages also show that the arguments are checked before a layout is opened.
    const Wrong wrongs[] = {
        {{}, "no layout given"},
        {{"--colour", "x.layout"}, "unknown option '--colour'"},
        {{"a.layout", "WaveMix1", "more"},
         "too many arguments (give LAYOUT and at most one COMPONENT)"},
        {{"a.layout", ""}, "the component name is empty"},
    };
    for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.message);
        ToolResult result = RunTool(wrong.args, NoDisplay);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("wavemix-channels: ") + wrong.message +
                                  "\nTry 'wavemix-channels --help' for more information.\n");
    }
    // Help that cannot be written is no success; an option is quoted with its control bytes
    // escaped.
    const int full =
        std::system(("'" WAVEMIX_TOOL "' --help >/dev/full 2>'" + Folder + "/err'").c_str());
    // std::system answers a wait status, not the exit code, so it is taken apart first. /dev/full
    // refuses each write with "No space left on device".
    EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
    EXPECT_EQ(ReadFileString(Folder + "/err"),
              "wavemix-channels: write error: No space left on device\n");
    ToolResult escaped = RunTool({"--\033]0;x\007"}, NoDisplay);
    // Only the first line is compared, as the hint to try --help follows it. The escape byte 033
    // (octal) comes out as \x1b and the bell 007 as \x07.
    EXPECT_EQ(escaped.err.substr(0, escaped.err.find('\n')),
              "wavemix-channels: unknown option '--\\x1b]0;x\\x07'");

    // "--" lets a layout begin with a dash.
    ChannelsCommandLine dashed = ParseChannelsCommandLine({"--", "-odd.layout", "Mix"});
    // Parsed within the test, without running the tool, so no such file has to exist.
    EXPECT_EQ(dashed.layout, "-odd.layout");
    EXPECT_EQ(dashed.component, "Mix");
}

} // namespace
