#pragma once
// Replacing the content of a file the programs write ("my.dat", a layout, the tool's OUT) so
// that only the content changes and a failed or killed writer leaves the file as it was:
//
// - A link is followed to the file it names, which gets the content (made when it names no
//   file yet, in a folder that exists); the link stays.
// - The new content is written to an unnamed file beside the target and renamed over it, where
//   the rename keeps the file's owner, group, links and mode: the target is the writer's own,
//   it has one name, and the folder can be written. Elsewhere (another user's file, a second
//   name, a folder the writer cannot write) the content is rewritten in place once it is whole,
//   so a failure can leave a mixed file there only while the copy runs.
// - Whether the target may be written is decided from its mode and owner, as the kernel does
//   for an ordinary user: a file with no write permission for anyone stays unwritten for root
//   too, although the kernel would let root replace it.
// - A writer killed at any point leaves no file of its own behind for good: the unnamed file
//   has no name until just before the rename, and a name that a dead writer left (or one from
//   a folder where unnamed files cannot be made) is removed by the next write beside it.
//
// Every failure raises EInOutError with the system's text for it ("Permission denied"), or
// "not a regular file" for a FIFO, a device or a socket.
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

// How a write of `path` would go; raises when it could not be made at all. Nothing changes on
// the disk, so a program can refuse before it asks its user anything.
struct SafeWritePlan {
    std::string target; // the file that gets the content, links followed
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
    void CommitReplacing();
    void CommitInPlace();

    SafeWritePlan FPlan;
    int FFd = -1;
    std::string FTempName; // a named staging file (where no unnamed one could be made)
    bool FUnnamed = false; // the staging file has no name
};

} // namespace wavemix
