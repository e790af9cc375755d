#pragma once
// A fresh folder of the caller's own under the temporary folder, removed with everything in it
// when the object goes (made writable first, so a test that took the owner's rights away
// still leaves nothing behind).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class TempFolder {
public:
    // Makes <temporary folder>/<stem>-XXXXXX, mode 0700; raises std::runtime_error when it
    // cannot.
    explicit TempFolder(const std::string& stem = "lumeko-test") {
        std::string pattern = std::filesystem::temp_directory_path() / (stem + "-XXXXXX");
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        FFolder = pattern;
        FPath = pattern + "/";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(FFolder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(FFolder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Folder() const { return FFolder; }
    // With its final '/'.
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + name; }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Names of everything in the folder.
    std::string Listing() const {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder))
            names += entry.path().filename().string() + " ";
        return names;
    }

private:
    std::filesystem::path FFolder;
    std::string FPath;
};
