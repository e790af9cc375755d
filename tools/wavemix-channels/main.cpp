// wavemix-channels: the mixer component's channel editor for a stored layout.
#include "mixer/component/design/ChannelsDialog.h"
#include "platform/files/StandardOutput.h"
#include "platform/forms/Application.h"
#include "platform/text/MessageText.h"
#include "tools/wavemix-channels/ChannelsCli.h"
#include "tools/wavemix-channels/ChannelsEdit.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The message with its control bytes escaped: names and excerpts of a layout may hold any.
int Failed(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "wavemix-channels: %s\n", EscapedText(message).c_str());
    return EXIT_FAILED;
}

int Run(const ChannelsCommandLine& line) {
    // Everything that can be wrong is found before a window exists.
    const ChannelsEdit edit = OpenChannelsEdit(line.layout, line.component);
    // Without a display the toolkit start says so in the one line every program of this
    // library writes, and ends with exit code 1.
    std::fflush(stdout);
    Application->Initialize();
    Application->SetTitle("wavemix-channels");
    std::optional<BYTE> channels = EditChannels(edit.component, edit.channels);
    if (channels)
        SaveChannelsEdit(edit, *channels);
    Application->DestroyForms();
    return 0;
}
int Main(int argc, char** argv) {
    ChannelsCommandLine line;
    try {
        line = ParseChannelsCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr,
                     "wavemix-channels: %s\nTry 'wavemix-channels --help' for more information.\n",
                     EscapedText(error.what()).c_str());
        return EXIT_USAGE;
    }
    if (line.help) {
        std::fputs(ChannelsUsage(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("wavemix-channels %s\n", WAVEMIX_VERSION);
        return 0;
    }
    try {
        return Run(line);
    } catch (const ChannelsError& error) {
        return Failed(error.what());
    } catch (const std::bad_alloc&) {
        return Failed("out of memory");
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
}
} // namespace

int main(int argc, char** argv) {
    return FinishStandardOutput("wavemix-channels", Main(argc, argv));
}
