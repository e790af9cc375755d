#pragma once
// Replacing the content of a file the programs write ("my.dat", a layout, the tool's OUT) so
// that only the content changes and a failed or killed writer leaves the file as it was:
//
// - A link is followed to the file it names, which gets the content (made when it names no
//   file yet, in a folder that exists); the link stays. In a sticky folder that everyone may
//   write (/tmp) a link is followed only when it belongs to the writer or to the folder's
//   owner, as the kernel's link protection has it, whether or not the machine turns that on:
//   another user's link there could point the writer at any file it may write. A link the
//   kernel resolves itself (/proc/self/fd/N, /dev/stdout) is taken for what it leads to.
// - The new content is written to an unnamed file beside the target and renamed over it, where
//   the rename keeps the file's owner, group, links, mode, access lists and extended
//   attributes: the target is the writer's own, it has one name, the folder can be written and
//   its attributes can be carried over. Elsewhere (another user's file, a second name, a folder
//   the writer cannot write, a file mounted over its name, attributes that cannot be carried)
//   the content is rewritten in place once it is whole and the room for it is reserved, so a
//   failure can leave a mixed file there only while the copy runs.
// - Whether the target and its folder may be written is the kernel's answer for this process
//   (mode, access lists, read-only file systems); only a file with no write permission for
//   anyone stays unwritten for root too, although the kernel would let root replace it.
// - Everything is done relative to the folder, so a path as long as the system takes works.
// - A writer killed at any point leaves no file of its own behind for good: the unnamed file
//   has no name until just before the rename, and then a hidden one with a fixed marker and a
//   mark of its own (an extended attribute, from the moment it is made); such a file a dead
//   writer left, marked or still empty, is removed by the next write beside it, and nothing
//   else ever is.
//
// Every failure raises EInOutError with the system's text for it ("Permission denied"), or
// "not a regular file" for a FIFO, a device or a socket.
#include <memory>
#include <string>
#include <sys/stat.h>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

struct SafeWriteOptions {
    // What is not a plain file (a FIFO, a device, a socket, also at the end of a link) is
    // replaced by the new file under the name given, leaving alone what a link named; without
    // this it is refused. A folder is refused either way.
    bool replaceNotPlain = false;
};

// Where the content of one write goes, with the folder held open.
struct SafeWritePlace;

// How a write of `path` would go; raises when it could not be made at all. Nothing changes on
// the disk, so a program can refuse before it asks its user anything.
struct SafeWritePlan {
    std::string target; // the file that gets the content, links followed (for messages)
    bool exists = false;
    bool inPlace = false;
    struct stat info {}; // of the target, when it exists
};
SafeWritePlan PlanSafeWrite(const std::string& path, const SafeWriteOptions& options = {});

// One write: the content goes to Descriptor() (written, sought and rewritten freely), Commit()
// puts it in place. Without Commit() nothing changes and nothing is left.
class SafeWriter {
public:
    explicit SafeWriter(const std::string& path, const SafeWriteOptions& options = {});
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    int Descriptor() const { return FFd; }
    void Commit();

private:
    void OpenInPlaceStaging();
    void CommitReplacing();
    void CommitInPlace();
    void DropStagingName();

    std::unique_ptr<SafeWritePlace> FPlace;
    int FFd = -1;
    std::string FTempName; // a named staging file in the target's folder
    bool FUnnamed = false; // the staging file has no name
};

} // namespace wavemix
