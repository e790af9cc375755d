/*
 * Finds the running program's folder by reading its link into a growing buffer.
 */
#include "app/flow/ExecutableFolder.h"

#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

std::string ExecutableFolder() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0)
            throw EInOutError(std::strerror(errno), errno);
        // readlink cuts silently, so a completely full buffer counts as cut: 256 bytes in 256
        // means another try with 512.
        if (static_cast<std::size_t>(got) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(got));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2); // the link may have been cut short; try again larger
    }
}
