/*
 * Both readers share one binary-mode read, which keeps line ends as they are; a file that fails to
 * open reads as empty.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>

std::string ReadFileString(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<char> ReadFileBytes(const std::string& path) {
    const std::string bytes = ReadFileString(path);
    return std::vector<char>(bytes.begin(), bytes.end());
}
