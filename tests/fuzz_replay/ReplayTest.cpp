// Runs one fuzz harness over every committed input of its corpus and of its regressions, in the
// ordinary build: each input that ever crashed or failed a check must now run clean.
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> files;
    std::string dirs = FUZZ_REPLAY_DIRS;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find('|', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path dir = dirs.substr(start, end - start);
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        start = end + 1;
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The suite is named after the harness, so that every replay has a name of its own.
#define REPLAY_TEST(suite) TEST(suite, EveryCommittedInputRunsClean)

REPLAY_TEST(FUZZ_REPLAY_SUITE) {
    std::vector<std::filesystem::path> files = Inputs();
    ASSERT_FALSE(files.empty()) << "no inputs in " << FUZZ_REPLAY_DIRS;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<char> image = ReadFileBytes(path);
        const std::vector<std::uint8_t> bytes(image.begin(), image.end());
        // The harness aborts on a failed check, so reaching the next line is the assertion;
        // -1 is an input the harness passes over.
        const int result = LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        EXPECT_TRUE(result == 0 || result == -1) << result;
    }
}

} // namespace
