#include "app/flow/RecordLocation.h"

#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the user is refused `mode` on `path`, checked with the effective ids as the open and
// rename that write the record are. A path that does not exist is not a refusal: the record's
// own reading and writing report that.
bool Refused(const std::string& path, int mode) {
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0)
        return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw EInOutError("No home folder to keep my.dat in", ENOENT);
}

// Writing goes through a new file in the folder, hence write and search permission on it.
bool KeptBeside(const std::string& folder, const std::string& packagedFolder) {
    if (!packagedFolder.empty() && folder == packagedFolder)
        return false;
    if (!Refused(folder.empty() ? std::string(".") : folder, W_OK | X_OK))
        return true;
    return ::faccessat(AT_FDCWD, (folder + "my.dat").c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

std::string PackagedToyFolder() {
#ifdef LUMEKO2_PACKAGED_FOLDER
    return LUMEKO2_PACKAGED_FOLDER;
#else
    return std::string();
#endif
}

std::string RecordFileName(const std::string& folder, const std::string& packagedFolder) {
    return KeptBeside(folder, packagedFolder) ? folder + "my.dat" : DataHomeRecordFileName();
}

std::string RecordFileNameForWriting(const std::string& folder, const std::string& packagedFolder) {
    if (KeptBeside(folder, packagedFolder))
        return folder + "my.dat";
    std::string fileName = DataHomeRecordFileName();
    MakeRecordFolder(fileName);
    return fileName;
}

std::string DataHomeRecordFileName() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome != nullptr && dataHome[0] == '/' ? std::string(dataHome)
                                                                 : HomeFolder() + "/.local/share";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/lumeko2/my.dat";
}

void MakeRecordFolder(const std::string& fileName) {
    const std::string::size_type end = fileName.rfind('/');
    if (end == std::string::npos || end == 0)
        return;
    // Every folder on the way, from the top down; one that exists already is left as it is.
    for (std::string::size_type slash = fileName.find('/', 1);
         slash != std::string::npos && slash <= end; slash = fileName.find('/', slash + 1)) {
        const std::string folder = fileName.substr(0, slash);
        struct stat status {};
        int code = ENOTDIR;
        if (::stat(folder.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                continue;
        } else if (::mkdir(folder.c_str(), 0700) == 0) {
            continue;
        } else {
            code = errno;
        }
        throw EInOutError(folder + ": " + std::strerror(code), code);
    }
}
