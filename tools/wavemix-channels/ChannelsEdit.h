#pragma once
// One edit of a TWaveMix's Channels in a layout file: everything that can be wrong with the
// file, its text or the component is found when it is opened, before any dialog is shown.
// Every failure is a ChannelsError whose message is one line for the user.
#include "tools/wavemix-channels/LayoutFile.h"
#include <wavemix/platform/base/Types.h>

#include <cstddef>
#include <string>

struct ChannelsEdit {
    std::string path;
    std::string text;      // the layout as read, byte for byte
    std::string component; // the TWaveMix section's name
    std::size_t index = 0; // where it stands among the layout's sections
    BYTE channels = 0;     // its Channels value; 0 when the section has no such line
};

// Reads `path` and finds the TWaveMix named `component` (empty: the only one in the layout; a
// name several sections share: the one TWaveMix among them); the file must be writable too.
ChannelsEdit OpenChannelsEdit(const std::string& path, const std::string& component);

// The layout text with the component's Channels set to `channels`.
std::string ChannelsEditText(const ChannelsEdit& edit, BYTE channels);
// Writes that text back, unless it is the text as read; refuses when the file no longer holds
// the text as read.
void SaveChannelsEdit(const ChannelsEdit& edit, BYTE channels);
