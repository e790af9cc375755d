/*
 * Backs the fuzz targets with scratch folders, whole-file access and a failing check. Each folder
 * made is recorded in one static list, whose destructor deletes them at normal exit. Failures to
 * create or write end in abort, which runs no destructors, so the folders then stay.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Removes the scratch folders at exit; a crashing input leaves them for inspection.
struct ScratchFolders {
    std::vector<std::filesystem::path> paths;
    ~ScratchFolders() {
        for (const auto& p : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(p, ignored);
        }
    }
};

ScratchFolders& Folders() {
    static ScratchFolders folders;
    return folders;
}

} // namespace

std::string FuzzScratchFolder(const char* name) {
    std::error_code error;
    std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    // The process id keeps fuzzers running side by side apart.
    std::filesystem::path folder =
        base / ("lumeko-fuzz-" + std::string(name) + "-" + std::to_string(getpid()));
    // Clears leftovers of an earlier process with the same id: create_directories answers false
    // for an existing folder, which would abort below. A repeated call with one name therefore
    // empties its folder.
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::create_directories(folder, error)) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        std::abort();
    }
    Folders().paths.push_back(folder);
    return folder.string();
}

void FuzzWriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing brings out buffered write errors here; a failed open also ends up in this branch.
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::string FuzzReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}
