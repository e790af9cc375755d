#pragma once
// The layout file a designer edits: read whole, checked for writing before anything is shown,
// and replaced as every file of the programs is (platform/files/SafeWrite.h), so that a failure
// leaves it as it was and only its content changes. Every failure is a ChannelsError naming the
// file and the reason.
#include <stdexcept>
#include <string>

class ChannelsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadLayoutFile(const std::string& path);
// Fails when a later WriteLayoutFile could not replace the file: missing, not a regular file, or
// one nobody may write (for root too).
void CheckLayoutWritable(const std::string& path);
// A link is followed to the file it names, which gets the new content and keeps its owner,
// links and permissions.
void WriteLayoutFile(const std::string& path, const std::string& content);
// WriteLayoutFile, unless the file no longer holds `expected` (another editor saved, a checkout
// changed it): the check and the write are one step under an exclusive flock(2) on the layout,
// which every save takes, so of two saves at once the second sees the first one's change.
void WriteLayoutFileIfUnchanged(const std::string& path, const std::string& expected,
                                const std::string& content);
