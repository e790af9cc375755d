#pragma once
// Whole files read into memory, for tests that compare what a program wrote or load an image.
#include <string>
#include <vector>

// The whole content of a file (empty when it cannot be read).
std::vector<char> ReadFileBytes(const std::string& path);

// The same as text, byte for byte.
std::string ReadFileString(const std::string& path);
