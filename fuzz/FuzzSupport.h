#pragma once
// Helpers shared by the fuzz targets: a scratch folder of the process's own, whole-file reads
// and writes, and a check that aborts (so that the fuzzer reports the input) with its condition.
#include <cstddef>
#include <cstdint>
#include <string>

// Creates (once per name and process) an empty folder in memory-backed storage where there is
// one, and answers its path. The folder is removed when the process ends normally.
std::string FuzzScratchFolder(const char* name);
void FuzzWriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string FuzzReadFile(const std::string& path);

[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))
