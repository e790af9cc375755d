/*
 * Looks up one integer in an INI file on disk. GetPrivateProfileIntA has ResolveProfilePath turn
 * the name into the path of an existing regular file, reads its start into memory and passes the
 * text to ProfileIntFromText. A file that cannot be found or opened gives the caller's default.
 * Nothing is cached, so a later call sees changes to the environment, the folder or the file.
 */
#include "platform/profile/Profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/files/PlainFile.h"
#include "platform/profile/ProfileText.h"

namespace wavemix {

namespace {

// Profile files are a few hundred bytes; of anything far larger only the start is read.
constexpr std::size_t MaxProfileSize = 1 << 20;

// A variable set to an empty text counts as unset. An empty answer means no folder is known, and
// ResolveProfilePath then finds nothing.
std::string SettingsFolder() {
    const char* windir = std::getenv("WINDIR");
    if (windir != nullptr && windir[0] != '\0')
        return windir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] != '\0')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config";
    return std::string();
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string ResolveProfilePath(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0')
        return std::string();
    std::string_view name(fileName);
    if (name.find('/') != std::string_view::npos)
        return IsRegularFile(fileName) ? std::string(fileName) : std::string();
    std::string folder = SettingsFolder();
    if (folder.empty())
        return std::string();
    // An exact match wins before the folder is scanned, whatever other spellings exist.
    std::string exact = folder + "/" + fileName;
    if (IsRegularFile(exact))
        return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return std::string();
    // Names that differ only in case: the first one in sorted order, so the choice is stable.
    std::string best;
    while (dirent* entry = readdir(dir.get())) {
        // readdir gives names in no set order, so the smallest in byte order is kept: for
        // setup.ini, SETUP.INI beats Setup.ini because 'E' sorts before 'e'.
        if (SameNameIgnoringCase(entry->d_name, name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    if (best.empty())
        return std::string();
    std::string path = folder + "/" + best;
    return IsRegularFile(path) ? path : std::string();
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* fileName) {
    if (section == nullptr || key == nullptr)
        return static_cast<UINT>(defaultValue);
    std::string path = ResolveProfilePath(fileName);
    if (path.empty())
        return static_cast<UINT>(defaultValue);
    // The name was checked, but what it names may change before the open: the open never
    // waits, and what was opened is checked again.
    const int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0)
        return static_cast<UINT>(defaultValue);
    std::string text;
    text.resize(MaxProfileSize);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like the end of the file, and the bytes read so far are still
        // searched.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the zero bytes that the first resize left after the data.
    text.resize(got);
    return ProfileIntFromText(text, section, key, defaultValue);
}

} // namespace wavemix
