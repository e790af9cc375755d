#include "platform/files/SafeWrite.h"

#include "platform/files/PlainFile.h"
#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace wavemix {

namespace {

[[noreturn]] void Raise(int code) {
    throw EInOutError(std::strerror(code), code);
}

[[noreturn]] void RaiseNotPlain() {
    throw EInOutError("not a regular file", EINVAL);
}

// The folder part of a path, with its final '/'; nothing for a bare name.
std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = FolderPart(path);
    return folder.empty() ? std::string(".") : folder;
}

std::string NamePart(const std::string& path) {
    return path.substr(FolderPart(path).size());
}

// The file a link leads to, through every link on the way, also when it names no file.
std::string FollowLinks(const std::string& path) {
    constexpr int MaxLinks = 40; // as many as the system itself follows
    std::string at = path;
    for (int links = 0; links < MaxLinks; ++links) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
        if (length < 0)
            Raise(errno);
        if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
            Raise(ENAMETOOLONG);
        const std::string next(target, static_cast<std::size_t>(length));
        at = next.front() == '/' ? next : FolderPart(at) + next;
    }
    Raise(ELOOP);
}

bool InGroup(gid_t group) {
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// The permission bits that apply to this process: the owner's, the group's or the others'.
mode_t ApplyingBits(const struct stat& info, mode_t owner, mode_t group, mode_t others) {
    if (::geteuid() == info.st_uid)
        return info.st_mode & owner;
    if (InGroup(info.st_gid))
        return info.st_mode & group;
    return info.st_mode & others;
}

// Root passes every permission check, so a file is taken as read-only for root too when nobody
// may write it: that is how a user says "keep this as it is".
bool MayWriteFile(const struct stat& info) {
    if ((info.st_mode & 0222) == 0)
        return false;
    return ::geteuid() == 0 || ApplyingBits(info, S_IWUSR, S_IWGRP, S_IWOTH) != 0;
}

bool MayMakeFilesIn(const struct stat& folder) {
    if (::geteuid() == 0)
        return true;
    // Both writing and searching the folder, in the one class of bits that applies.
    const mode_t bits = ApplyingBits(folder, 0300, 0030, 0003);
    return bits == 0300 || bits == 0030 || bits == 0003;
}

// Whether a file this process makes can be given `info`'s group.
bool MayKeepGroup(const struct stat& info) {
    return ::geteuid() == 0 || InGroup(info.st_gid);
}

void RefuseReadOnlyFileSystem(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0)
        Raise(EROFS);
}

// Six letters or digits from the system's random source, for names no other writer picks.
std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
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

// The start of the names of the staging files for `name`: "NAME.tmp", the name cut so that a
// staging name fits where the name itself just fits.
std::string StagingPrefix(const std::string& name) {
    constexpr std::size_t Extra = 4 + 6; // ".tmp" and the random suffix
    return name.substr(0, NAME_MAX - Extra) + ".tmp";
}

bool IsStagingName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the staging files a killed writer left for `target`: a live writer holds a lock on
// its staging file for as long as it has one, so a file of this user whose lock can be taken
// has no writer any more.
void RemoveDeadWritersFiles(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = StagingPrefix(NamePart(target));
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!IsStagingName(name, prefix))
            continue;
        const std::string path = FolderPart(target) + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

bool Unsupported(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// An unnamed file in `folder`, or -1 where the file system cannot make one (errno tells).
int OpenUnnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // Giving it a name later goes through /proc; without /proc it would stay unnamed for good.
    if (::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// A new staging file "NAME.tmpXXXXXX" beside `target`, locked; its name goes to `made`.
int OpenNamedStaging(const std::string& target, std::string& made) {
    const std::string prefix = FolderPart(target) + StagingPrefix(NamePart(target));
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = prefix + RandomSuffix();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A cleaner may have taken the lock of the brand-new file and removed it meanwhile.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            made = name;
            return fd;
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

void SyncFolder(const std::string& folder) {
    // The content is whole either way; syncing the folder makes the rename itself last.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SafeWritePlan PlanSafeWrite(const std::string& path, const SafeWriteOptions& options) {
    if (path.empty())
        Raise(ENOENT);
    SafeWritePlan plan;
    plan.target = FollowLinks(path);
    struct stat info {};
    if (::lstat(plan.target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            Raise(EISDIR);
        if (!S_ISREG(info.st_mode)) {
            if (!options.replaceNotPlain)
                RaiseNotPlain();
            // What stood under the name goes; what a link named stays as it was.
            plan.target = path;
            if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                Raise(EISDIR);
        } else {
            plan.exists = true;
            plan.info = info;
        }
    } else if (errno != ENOENT) {
        Raise(errno);
    }

    const std::string folder = FolderOf(plan.target);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        Raise(errno);
    if (!S_ISDIR(folderInfo.st_mode))
        Raise(ENOTDIR);
    if (NamePart(plan.target).size() > NAME_MAX)
        Raise(ENAMETOOLONG);
    RefuseReadOnlyFileSystem(folder);

    const bool folderWritable = MayMakeFilesIn(folderInfo);
    if (!plan.exists) {
        if (!folderWritable)
            Raise(EACCES);
        return plan;
    }
    if (!MayWriteFile(plan.info))
        Raise(EACCES);
    // A rename would hand the file to this user, part it from its other names, or need a
    // folder this user cannot write: the content is copied in instead.
    plan.inPlace = plan.info.st_uid != ::geteuid() || plan.info.st_nlink > 1 || !folderWritable ||
                   !MayKeepGroup(plan.info);
    return plan;
}

SafeWriter::SafeWriter(const std::string& path, const SafeWriteOptions& options)
    : FPlan(PlanSafeWrite(path, options)) {
    if (!FPlan.inPlace) {
        FFd = OpenUnnamed(FolderOf(FPlan.target));
        if (FFd >= 0) {
            FUnnamed = true;
        } else if (Unsupported(errno)) {
            RemoveDeadWritersFiles(FPlan.target);
            FFd = OpenNamedStaging(FPlan.target, FTempName);
        }
        if (FFd < 0)
            Raise(errno);
        try {
            if (FPlan.exists) {
                struct stat made {};
                if (::fstat(FFd, &made) != 0)
                    Raise(errno);
                if (made.st_gid != FPlan.info.st_gid &&
                    ::fchown(FFd, static_cast<uid_t>(-1), FPlan.info.st_gid) != 0)
                    Raise(errno);
                if (::fchmod(FFd, FPlan.info.st_mode & 07777) != 0)
                    Raise(errno);
            }
        } catch (...) {
            if (!FTempName.empty())
                ::unlink(FTempName.c_str());
            ::close(FFd);
            throw;
        }
        return;
    }
    // The content is made whole away from the target, then copied in.
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& folder :
         {FolderOf(FPlan.target), std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp"),
          std::string("/tmp")}) {
        FFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd >= 0) {
            FUnnamed = true;
            return;
        }
    }
    std::string name = (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : "/tmp") +
                       "/safe-write-" + RandomSuffix();
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (FFd < 0)
        Raise(errno);
    ::unlink(name.c_str());
    FUnnamed = true;
}

SafeWriter::~SafeWriter() {
    if (FFd >= 0)
        ::close(FFd);
    if (!FTempName.empty())
        ::unlink(FTempName.c_str());
}

void SafeWriter::Commit() {
    if (FPlan.inPlace)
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
        RemoveDeadWritersFiles(FPlan.target);
        if (::flock(FFd, LOCK_EX) != 0)
            Raise(errno);
        const std::string self = "/proc/self/fd/" + std::to_string(FFd);
        const std::string prefix = FolderPart(FPlan.target) + StagingPrefix(NamePart(FPlan.target));
        for (int tries = 0;; ++tries) {
            std::string name = prefix + RandomSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                FTempName = std::move(name);
                break;
            }
            if (errno != EEXIST || tries == 100)
                Raise(errno);
        }
    }
    // Renamed while still held and locked: a cleaner must not take a staging file that is
    // about to become the target.
    if (::rename(FTempName.c_str(), FPlan.target.c_str()) != 0)
        Raise(errno);
    FTempName.clear();
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        Raise(errno);
    SyncFolder(FolderOf(FPlan.target));
}

void SafeWriter::CommitInPlace() {
    const off_t size = ::lseek(FFd, 0, SEEK_END);
    if (size < 0)
        Raise(errno);
    const int target = OpenPlainFile(FPlan.target, O_WRONLY | O_NOFOLLOW);
    if (target == NotAPlainFile)
        RaiseNotPlain();
    if (target < 0)
        Raise(-target);
    try {
        struct stat opened {};
        if (::fstat(target, &opened) != 0)
            Raise(errno);
        if (opened.st_dev != FPlan.info.st_dev || opened.st_ino != FPlan.info.st_ino)
            Raise(ESTALE); // another file took the name meanwhile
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
