#pragma once
// A private ALSA configuration whose "default" device leads to one sound server, whatever the
// machine's own configuration makes of it (a desktop's pipewire-alsa, a PulseAudio plugin, a
// card, an ~/.asoundrc). It is ALSA's own top file with its first hook pointed at a folder of
// our own, which holds the machine's plugin definitions (without those that set "default")
// and, last, the lines given here. ALSA reads it where ALSA_CONFIG_PATH names it.
//
//   std::string path;
//   if (!WriteAlsaConfig(folder, "pcm.!default { type pulse }\n", path, error)) ...
//   setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
#include <string>
#include <vector>

// Makes folder/alsa.conf and folder/alsa.conf.d; `extraFiles` are linked into the folder
// beside the machine's definitions (a plugin's own file unpacked elsewhere), and `lines` end it.
// Answers false with `error` saying why.
bool WriteAlsaConfig(const std::string& folder, const std::vector<std::string>& extraFiles,
                     const std::string& lines, std::string& path, std::string& error);

// The lines that make ALSA's "default" a chain of PCM stages ending in `server` (the body of
// the sound server's PCM definition): stages[0] is what a player opens, each stage the body of
// a PCM definition whose slave is the next one, e.g. a tap of what the player hands over:
//   type file file "/tmp/x/tap.raw" format "raw"
std::string AlsaDefaultChain(const std::vector<std::string>& stages, const std::string& server);

// ALSA_CONFIG_PATH set for this process while the object lives, put back as it was after.
class AlsaConfigScope {
public:
    AlsaConfigScope() = default;
    ~AlsaConfigScope() { Leave(); }
    AlsaConfigScope(const AlsaConfigScope&) = delete;
    AlsaConfigScope& operator=(const AlsaConfigScope&) = delete;

    void Enter(const std::string& path);
    void Leave();

private:
    bool FEntered = false;
    bool FHad = false;
    std::string FSaved;
};
