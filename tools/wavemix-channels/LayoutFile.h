#pragma once
// The layout file a designer edits: read whole, checked for writing before anything is shown,
// and replaced through a temporary file and a rename, so that a failure leaves it as it was.
// Every failure is a ChannelsError naming the file and the reason.
#include <stdexcept>
#include <string>

class ChannelsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadLayoutFile(const std::string& path);
// Fails when a later WriteLayoutFile could not replace the file: not a regular file, not
// writable, or in a folder where no file can be made.
void CheckLayoutWritable(const std::string& path);
// A link is followed to the file it names, which gets the new content and keeps its
// permissions.
void WriteLayoutFile(const std::string& path, const std::string& content);
