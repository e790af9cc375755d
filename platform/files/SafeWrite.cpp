#include "platform/files/SafeWrite.h"

#include <wavemix/platform/base/Exception.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace wavemix {

struct SafeWritePlace {
    int folder = -1;  // the folder that holds `name`, opened for lookups only
    std::string name; // the target's name in it
    int object = -1;  // what a link the kernel resolves itself leads to; -1 for a plain name
    SafeWritePlan plan;

    SafeWritePlace() = default;
    SafeWritePlace(const SafeWritePlace&) = delete;
    SafeWritePlace& operator=(const SafeWritePlace&) = delete;
    ~SafeWritePlace() {
        if (folder >= 0)
            ::close(folder);
        if (object >= 0)
            ::close(object);
    }
};

namespace {

constexpr int MaxLinks = 40; // as many as the system itself follows

// The start of a staging file's name after the hidden target's name; nobody names a file so.
constexpr char StagingMarker[] = ".~wavemix-staging-";
constexpr std::size_t SuffixLength = 6;
// The attribute a staging file carries from its birth: a file with the name but without the
// mark is someone else's, and stays.
constexpr char StagingMark[] = "user.wavemix-staging";

[[noreturn]] void Raise(int code) {
    throw EInOutError(std::strerror(code), code);
}

[[noreturn]] void RaiseNotPlain() {
    throw EInOutError("not a regular file", EINVAL);
}

std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The folder and the name of a path: "." for a bare name, "/" for a name in the root.
void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// A path ending in "/", "." or ".." names a folder, or nothing that can be written.
void RefuseFolderName(int folder, const std::string& name) {
    if (!name.empty() && name != "." && name != "..")
        return;
    struct stat info {};
    if (::fstatat(folder, name.empty() ? "." : name.c_str(), &info, 0) != 0)
        Raise(errno);
    Raise(S_ISDIR(info.st_mode) ? EISDIR : ENOTDIR);
}

bool OnProc(int folder) {
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// In a sticky folder that everyone may write, another user's link could lead the writer to
// any file it may write: it is followed only where it is the writer's own or the folder
// owner's, as the kernel's protected_symlinks has it.
void RefuseForeignLink(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        Raise(errno);
    const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid)
        return;
    throw EInOutError("another user's link in a shared sticky folder is not followed", EACCES);
}

// The text of the link `name` in `folder`.
std::string ReadLink(int folder, const std::string& name) {
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name.c_str(), text, sizeof text);
    if (length < 0)
        Raise(errno);
    if (length == 0)
        Raise(ENOENT);
    if (static_cast<std::size_t>(length) == sizeof text)
        Raise(ENAMETOOLONG);
    return std::string(text, static_cast<std::size_t>(length));
}

// Opens the folder `text` names, from `at` where it is relative, one name at a time, so that
// every link on the way is followed only as RefuseForeignLink allows; `links` counts them.
int OpenFolder(int at, const std::string& text, int& links) {
    int current = ::openat(text.front() == '/' ? AT_FDCWD : at, text.front() == '/' ? "/" : ".",
                           O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        Raise(errno);
    try {
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find('/', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string name = text.substr(start, end - start);
            start = end + 1;
            if (name.empty() || name == ".")
                continue;
            struct stat info {};
            if (name != ".." && ::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                Raise(errno);
            int next;
            if (name != ".." && S_ISLNK(info.st_mode)) {
                if (++links > MaxLinks)
                    Raise(ELOOP);
                if (OnProc(current)) {
                    next = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                } else {
                    RefuseForeignLink(current, info);
                    next = OpenFolder(current, ReadLink(current, name), links);
                }
            } else {
                next =
                    ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0)
                Raise(errno);
            ::close(current);
            current = next;
        }
    } catch (...) {
        ::close(current);
        throw;
    }
    return current;
}

bool MountedOver(int folder, const std::string& name) {
    struct statx info {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &info) != 0)
        return false;
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

std::unique_ptr<SafeWritePlace> Resolve(const std::string& path, const SafeWriteOptions& options) {
    if (path.empty())
        Raise(ENOENT);
    auto place = std::make_unique<SafeWritePlace>();
    SafeWritePlan& plan = place->plan;
    std::string folderText;
    Split(path, folderText, place->name);
    int links = 0;
    place->folder = OpenFolder(AT_FDCWD, folderText, links);
    RefuseFolderName(place->folder, place->name);
    plan.target = path;

    struct stat info {};
    bool found = false;
    for (;;) {
        if (::fstatat(place->folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                Raise(errno);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            found = true;
            break;
        }
        if (++links > MaxLinks)
            Raise(ELOOP);
        if (OnProc(place->folder)) {
            // Its text ("pipe:[12]", "/x/gone.wav (deleted)") names no file: the kernel
            // opens what it leads to, and that is written in place.
            place->object = ::openat(place->folder, place->name.c_str(), O_PATH | O_CLOEXEC);
            if (place->object < 0 || ::fstat(place->object, &info) != 0)
                Raise(errno);
            found = true;
            break;
        }
        RefuseForeignLink(place->folder, info);
        const std::string next = ReadLink(place->folder, place->name);
        std::string nextName;
        Split(next, folderText, nextName);
        const int folder = OpenFolder(place->folder, folderText, links);
        ::close(place->folder);
        place->folder = folder;
        place->name = nextName;
        RefuseFolderName(place->folder, place->name);
        if (next.front() == '/') {
            plan.target = next;
        } else {
            const std::size_t slash = plan.target.rfind('/');
            plan.target =
                (slash == std::string::npos ? "" : plan.target.substr(0, slash + 1)) + next;
        }
    }

    if (found && S_ISDIR(info.st_mode))
        Raise(EISDIR);
    if (found && !S_ISREG(info.st_mode)) {
        if (!options.replaceNotPlain || place->object >= 0)
            RaiseNotPlain();
        // What stood under the name goes; what a link named stays as it was.
        ::close(place->folder);
        place->folder = -1;
        Split(path, folderText, place->name);
        links = 0;
        place->folder = OpenFolder(AT_FDCWD, folderText, links);
        plan.target = path;
        if (::fstatat(place->folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            Raise(EISDIR);
        found = false;
    }

    const int home = place->object >= 0 ? place->object : place->folder;
    struct statvfs volume {};
    if (::fstatvfs(home, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        Raise(EROFS);
    // The kernel's answer, access lists and all, for this process.
    const bool folderWritable =
        place->object < 0 && ::faccessat(place->folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
    const int folderError = errno;
    if (!found) {
        if (!folderWritable)
            Raise(folderError);
        return place;
    }
    plan.exists = true;
    plan.info = info;
    // Root passes every permission check, so a file is taken as read-only for root too when
    // nobody may write it: that is how a user says "keep this as it is".
    if ((info.st_mode & 0222) == 0)
        Raise(EACCES);
    const int writable =
        place->object >= 0
            ? ::faccessat(AT_FDCWD, ProcPath(place->object).c_str(), W_OK, AT_EACCESS)
            : ::faccessat(place->folder, place->name.c_str(), W_OK, AT_EACCESS);
    if (writable != 0)
        Raise(errno);
    // A rename would hand the file to this user, part it from its other names, need a folder
    // this user cannot write, or meet a file mounted over the name: the content is copied in.
    plan.inPlace = place->object >= 0 || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
                   !folderWritable || MountedOver(place->folder, place->name);
    return place;
}

// Six letters or digits from the system's random source, for names no other writer picks.
std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[SuffixLength] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                            static_cast<unsigned long>(::time(nullptr));
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += letters[b % (sizeof letters - 1)];
    return suffix;
}

// The start of the names of the staging files for `name`: ".NAME.~wavemix-staging-", the name
// cut so that a staging name fits where the name itself just fits.
std::string StagingPrefix(const std::string& name) {
    constexpr std::size_t Extra = 1 + (sizeof StagingMarker - 1) + SuffixLength;
    return "." + name.substr(0, NAME_MAX - Extra) + StagingMarker;
}

bool IsStagingName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + SuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

bool NoAttributes(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP;
}

void Mark(int fd) {
    // Where the file system keeps no attributes of users, the marked name is the only mark.
    ::fsetxattr(fd, StagingMark, "1", 1, 0);
}

// A file of the staging name is this routine's when it has the mark; or when it is empty, as a
// writer killed between making it and marking it leaves it, and nothing is lost with it.
bool Marked(int fd, const struct stat& info) {
    char value[4];
    return ::fgetxattr(fd, StagingMark, value, sizeof value) >= 0 || NoAttributes(errno) ||
           info.st_size == 0;
}

// Removes the staging files a killed writer left for the target: a live writer holds a lock on
// its staging file for as long as it has one, so a marked file of this user whose lock can be
// taken has no writer any more.
void RemoveDeadWritersFiles(const SafeWritePlace& place) {
    const int fd = ::openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        return;
    }
    const std::string prefix = StagingPrefix(place.name);
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!IsStagingName(name, prefix))
            continue;
        const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_uid == ::geteuid() && Marked(file, opened) &&
            ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(fd, name.c_str(), 0);
        ::close(file);
    }
}

bool Unsupported(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// An unnamed file in `folder`, or -1 where the file system cannot make one (errno tells).
int OpenUnnamed(int folder, mode_t mode) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // Giving it a name later goes through /proc; without /proc it would stay unnamed for good.
    if (::access(ProcPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// A new staging file beside the target, marked and locked; its name goes to `made`.
int OpenNamedStaging(const SafeWritePlace& place, std::string& made) {
    const std::string prefix = StagingPrefix(place.name);
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = prefix + RandomSuffix();
        const int fd = ::openat(place.folder, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        Mark(fd);
        // A cleaner may have taken the lock of the brand-new file and removed it meanwhile.
        const int locked = ::flock(fd, LOCK_EX);
        const int code = errno;
        struct stat opened {};
        struct stat named {};
        const bool same = ::fstat(fd, &opened) == 0 &&
                          ::fstatat(place.folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (locked == 0 && same) {
            made = name;
            return fd;
        }
        if (locked != 0) {
            if (same)
                ::unlinkat(place.folder, name.c_str(), 0);
            ::close(fd);
            errno = code;
            return -1;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void WriteAllAt(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, at);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            Raise(errno);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
        at += put;
    }
}

void SyncFolder(int folder) {
    // The content is whole either way; syncing the folder makes the rename itself last.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The names of the extended attributes at `path`; false (errno tells) when they cannot be read.
bool ListAttributes(const std::string& path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size =
            fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return NoAttributes(errno);
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = fd >= 0 ? ::flistxattr(fd, list.data(), list.size())
                                    : ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (name != StagingMark)
            names.push_back(name);
    }
    return true;
}

// Gives the staging file `fd` what the rename would otherwise drop of the target: its group,
// its access list and its other extended attributes, and its mode. Answers 0, or the error of
// what could not be given.
int CarryAttributes(int fd, const SafeWritePlace& place) {
    const struct stat& info = place.plan.info;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return errno;
    if (made.st_gid != info.st_gid && ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
        return errno;
    const int source = ::openat(place.folder, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0)
        return errno;
    const std::string sourcePath = ProcPath(source);
    int result = 0;
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (!ListAttributes(sourcePath, -1, wanted) || !ListAttributes({}, fd, present))
        result = errno;
    // What the folder's default access list gave the new file, the target may not have.
    for (const std::string& name : present)
        if (result == 0 && std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(fd, name.c_str()) != 0)
            result = errno;
    std::vector<char> value;
    for (const std::string& name : wanted) {
        if (result != 0)
            break;
        const ssize_t size = ::getxattr(sourcePath.c_str(), name.c_str(), nullptr, 0);
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 1)));
        const ssize_t got =
            size < 0 ? -1
                     : ::getxattr(sourcePath.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 ||
            ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0)
            result = errno;
    }
    ::close(source);
    if (result == 0 && ::fchmod(fd, info.st_mode & 07777) != 0)
        result = errno;
    return result;
}

// Failures that say an attribute cannot be given here, not that the disk failed.
bool CannotCarry(int code) {
    return code == EPERM || code == EACCES || NoAttributes(code) || code == E2BIG ||
           code == ERANGE || code == ENOSPC;
}

// Opens the target for the copy in place: the same file the plan found, and a plain one.
int OpenTarget(const SafeWritePlace& place) {
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = place.object >= 0
                       ? ::open(ProcPath(place.object).c_str(), flags)
                       : ::openat(place.folder, place.name.c_str(), flags | O_NOFOLLOW);
    if (fd < 0)
        Raise(errno);
    struct stat opened {};
    int code = 0;
    if (::fstat(fd, &opened) != 0)
        code = errno;
    else if (!S_ISREG(opened.st_mode))
        code = -1;
    else if (opened.st_dev != place.plan.info.st_dev || opened.st_ino != place.plan.info.st_ino)
        code = ESTALE; // another file took the name meanwhile
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        code = errno;
    if (code != 0) {
        ::close(fd);
        if (code < 0)
            RaiseNotPlain();
        Raise(code);
    }
    return fd;
}

// Takes the room for `size` bytes in `target` (now `old` bytes) before a byte of it changes,
// so that a full disk refuses the copy instead of cutting it.
void Reserve(int target, off_t old, off_t size) {
    if (size <= 0)
        return;
    int code = 0;
    do
        code = ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) == 0 ? 0 : errno;
    while (code == EINTR);
    if (code == 0)
        return;
    if (!Unsupported(code))
        Raise(code);
    // Where nothing can be reserved the room is taken by writing past the old end, and given
    // back when that fails.
    static const char zeros[1 << 12] = {};
    try {
        for (off_t at = old; at < size;) {
            const std::size_t part = static_cast<std::size_t>(
                std::min<off_t>(size - at, static_cast<off_t>(sizeof zeros)));
            WriteAllAt(target, zeros, part, at);
            at += static_cast<off_t>(part);
        }
    } catch (...) {
        if (::ftruncate(target, old) != 0) {
            // The old content stands whole before the zeros either way.
        }
        throw;
    }
}

} // namespace

SafeWritePlan PlanSafeWrite(const std::string& path, const SafeWriteOptions& options) {
    return Resolve(path, options)->plan;
}

SafeWriter::SafeWriter(const std::string& path, const SafeWriteOptions& options)
    : FPlace(Resolve(path, options)) {
    if (FPlace->plan.inPlace) {
        OpenInPlaceStaging();
        return;
    }
    FFd = OpenUnnamed(FPlace->folder, 0666);
    if (FFd >= 0) {
        FUnnamed = true;
        Mark(FFd);
        return;
    }
    if (!Unsupported(errno))
        Raise(errno);
    RemoveDeadWritersFiles(*FPlace);
    FFd = OpenNamedStaging(*FPlace, FTempName);
    if (FFd < 0)
        Raise(errno);
}

// The content is made whole away from the target, then copied in.
void SafeWriter::OpenInPlaceStaging() {
    if (FPlace->object < 0) {
        FFd = ::openat(FPlace->folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd >= 0) {
            FUnnamed = true;
            return;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string scratch = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    for (const std::string& folder : {scratch, std::string("/tmp")}) {
        FFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd >= 0) {
            FUnnamed = true;
            return;
        }
    }
    const std::string name = scratch + "/safe-write-" + RandomSuffix();
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (FFd < 0)
        Raise(errno);
    ::unlink(name.c_str());
    FUnnamed = true;
}

SafeWriter::~SafeWriter() {
    DropStagingName();
    if (FFd >= 0)
        ::close(FFd);
}

void SafeWriter::DropStagingName() {
    if (!FTempName.empty())
        ::unlinkat(FPlace->folder, FTempName.c_str(), 0);
    FTempName.clear();
}

void SafeWriter::Commit() {
    if (FPlace->plan.inPlace)
        CommitInPlace();
    else
        CommitReplacing();
}

void SafeWriter::CommitReplacing() {
    if (::fsync(FFd) != 0)
        Raise(errno);
    if (FUnnamed) {
        // Named only now, still locked, so that a writer killed before the rename leaves a
        // file the next write knows to remove.
        RemoveDeadWritersFiles(*FPlace);
        if (::flock(FFd, LOCK_EX) != 0)
            Raise(errno);
        const std::string self = ProcPath(FFd);
        const std::string prefix = StagingPrefix(FPlace->name);
        for (int tries = 0;; ++tries) {
            std::string name = prefix + RandomSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), FPlace->folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                FTempName = std::move(name);
                break;
            }
            if (errno != EEXIST || tries == 100)
                Raise(errno);
        }
        FUnnamed = false;
    }
    if (FPlace->plan.exists) {
        const int code = CarryAttributes(FFd, *FPlace);
        if (code != 0 && !CannotCarry(code))
            Raise(code);
        if (code != 0) {
            DropStagingName();
            CommitInPlace();
            return;
        }
    }
    // Renamed while still held and locked: a cleaner must not take a staging file that is
    // about to become the target.
    if (::renameat(FPlace->folder, FTempName.c_str(), FPlace->folder, FPlace->name.c_str()) != 0) {
        const int code = errno;
        if (code != EBUSY || !FPlace->plan.exists)
            Raise(code);
        DropStagingName(); // a file mounted over the name since the plan
        CommitInPlace();
        return;
    }
    FTempName.clear();
    ::fremovexattr(FFd, StagingMark);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        Raise(errno);
    SyncFolder(FPlace->folder);
}

void SafeWriter::CommitInPlace() {
    const off_t size = ::lseek(FFd, 0, SEEK_END);
    if (size < 0)
        Raise(errno);
    const int target = OpenTarget(*FPlace);
    try {
        struct stat opened {};
        if (::fstat(target, &opened) != 0)
            Raise(errno);
        Reserve(target, opened.st_size, size);
        std::vector<char> buffer(1 << 16);
        for (off_t at = 0; at < size;) {
            const ssize_t got = ::pread(FFd, buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Raise(errno);
            if (got == 0)
                Raise(EIO);
            WriteAllAt(target, buffer.data(), static_cast<std::size_t>(got), at);
            at += got;
        }
        if (::ftruncate(target, size) != 0 || ::fsync(target) != 0)
            Raise(errno);
    } catch (...) {
        ::close(target);
        throw;
    }
    if (::close(target) != 0)
        Raise(errno);
}

} // namespace wavemix
