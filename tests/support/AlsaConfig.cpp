/*
 * Builds a private ALSA configuration in a given folder and switches the process to it.
 * WriteAlsaConfig copies the system's alsa.conf with its first file list redirected to a folder of
 * links, where the caller's lines are added as the last file. AlsaDefaultChain makes text that can
 * serve as those lines, and AlsaConfigScope points ALSA_CONFIG_PATH at a configuration and later
 * restores the old value.
 */
#include "tests/support/AlsaConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The machine's files that choose where "default" goes: ours does that alone.
bool SetsDefault(const std::string& name) {
    return name == "99-pulse.conf" || name == "99-pipewire-default.conf" ||
           name.find("default") != std::string::npos;
}

} // namespace

bool WriteAlsaConfig(const std::string& folder, const std::vector<std::string>& extraFiles,
                     const std::string& lines, std::string& path, std::string& error) {
    const fs::path top = fs::path(folder) / "alsa.conf";
    const fs::path parts = fs::path(folder) / "alsa.conf.d";
    std::ifstream system("/usr/share/alsa/alsa.conf");
    // A file that cannot be opened gives empty text, which ends in the "no hook" error below.
    std::string text((std::istreambuf_iterator<char>(system)), {});
    // The first hook loads the machine's folders and files, /etc/asound.conf and ~/.asoundrc
    // among them: it loads ours instead.
    const std::size_t files = text.find("files [");
    std::size_t end = std::string::npos;
    // Finds the bracket that closes the list, stepping over nested pairs: in "files [ a [ b ] c ]"
    // the depth runs 1, 2, 1, 0 and the last bracket is the end.
    for (std::size_t i = files, depth = 0; files != std::string::npos && i < text.size(); ++i) {
        if (text[i] == '[')
            ++depth;
        else if (text[i] == ']' && --depth == 0) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) {
        error = "no hook in /usr/share/alsa/alsa.conf";
        return false;
    }
    text.replace(files, end + 1 - files, "files [\n\t\t\t\"" + parts.string() + "\"\n\t\t]");

    std::error_code ec;
    fs::create_directories(parts, ec);
    if (ec) {
        error = "cannot make " + parts.string() + ": " + ec.message();
        return false;
    }
    std::vector<fs::path> links;
    for (const char* machine : {"/etc/alsa/conf.d", "/usr/share/alsa/alsa.conf.d"}) {
        if (!links.empty())
            break; // Debian links the second from the first
        // With ec given, a folder that cannot be opened yields an empty range instead of throwing,
        // so the next one is tried.
        for (const fs::directory_entry& entry : fs::directory_iterator(machine, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".conf" && !SetsDefault(name))
                links.push_back(entry.path());
        }
    }
    // These should be absolute paths: a relative link target is resolved from alsa.conf.d, not
    // from the working directory.
    for (const std::string& extra : extraFiles)
        links.emplace_back(extra);
    for (const fs::path& link : links) {
        fs::create_symlink(link, parts / link.filename(), ec);
        // A name already present is kept, so the first link made under a name wins.
        if (ec && ec != std::errc::file_exists) {
            error = "cannot link " + link.string() + ": " + ec.message();
            return false;
        }
    }
    // Files of the folder are read in the order of their names: these lines come last.
    std::ofstream(parts / "99-test-default.conf") << lines;
    std::ofstream(top) << text;
    // Append mode tests that the file opens without truncating the text just written.
    if (!std::ofstream(top, std::ios::app)) {
        error = "cannot write " + top.string();
        return false;
    }
    path = top.string();
    return true;
}

// Stages run from the program towards the server, each naming the next as its slave. For stages A
// and B, "default" is A feeding lumeko_stage1, and lumeko_stage1 is B feeding lumeko_server.
std::string AlsaDefaultChain(const std::vector<std::string>& stages, const std::string& server) {
    if (stages.empty())
        return "pcm.!default { " + server + " }\n";
    std::string lines = "pcm.lumeko_server { " + server + " }\n";
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const std::string slave =
            i + 1 < stages.size() ? "lumeko_stage" + std::to_string(i + 1) : "lumeko_server";
        lines += (i == 0 ? std::string("pcm.!default") : "pcm.lumeko_stage" + std::to_string(i)) +
                 " { " + stages[i] + " slave.pcm \"" + slave + "\" }\n";
    }
    return lines;
}

void AlsaConfigScope::Enter(const std::string& path) {
    // Only the first Enter saves the old value; another before Leave changes the path alone. FHad
    // tells an unset variable from an empty one, so that Leave can unset it again.
    if (!FEntered) {
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        FHad = old != nullptr;
        FSaved = old != nullptr ? old : "";
        FEntered = true;
    }
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

void AlsaConfigScope::Leave() {
    if (!FEntered)
        return;
    if (FHad)
        ::setenv("ALSA_CONFIG_PATH", FSaved.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
    FEntered = false;
}
