// The profile reader over arbitrary text, asked for the keys the mixer reads (and names taken
// from the text itself, so that present keys are looked up too). Every answer must be the
// default exactly when the lookup finds nothing, and lookups must not depend on case.
#include "fuzz/FuzzSupport.h"
#include "platform/profile/Profile.h"
#include "platform/profile/ProfileText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void Check(std::string_view text, std::string_view section, std::string_view key) {
    std::optional<std::string_view> value = FindProfileValue(text, section, key);
    if (value) {
        // The value is a piece of the text itself, with no line end inside it.
        FUZZ_CHECK(value->data() >= text.data() &&
                   value->data() + value->size() <= text.data() + text.size());
        FUZZ_CHECK(value->find('\n') == std::string_view::npos);
    }
    const UINT got = ProfileIntFromText(text, section, key, 12345);
    FUZZ_CHECK(value ? got == ParseProfileInt(*value) : got == 12345u);
    std::string upperSection = Upper(section), upperKey = Upper(key);
    FUZZ_CHECK(ProfileIntFromText(text, upperSection, upperKey, 12345) == got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    static const char* const keys[][2] = {
        {"general", "WaveOutDevice"},        {"default", "Remix"},
        {"default", "GoodWavePos"},          {"default", "WaveBlocks"},
        {"default", "WaveBlockLen"},         {"default", "SamplesPerSec"},
        {"not compatible", "Manual Output"}, {"Manual Output", "WaveBlockLen"}};
    for (const auto& k : keys)
        Check(text, k[0], k[1]);

    // A section and a key named by the text's first bracket and first '=' line.
    std::size_t open = text.find('[');
    std::size_t close = open == text.npos ? text.npos : text.find(']', open);
    std::size_t eq = text.find('=');
    if (close != text.npos && eq != text.npos) {
        std::size_t lineStart = text.rfind('\n', eq);
        lineStart = lineStart == text.npos ? 0 : lineStart + 1;
        Check(text, text.substr(open + 1, close - open - 1),
              text.substr(lineStart, eq - lineStart));
    }
    ParseProfileInt(text);

    // The same bytes as a file in the settings folder, through the reader the mixer calls.
    static const std::string folder = FuzzScratchFolder("profile");
    static const bool windirSet = setenv("WINDIR", folder.c_str(), 1) == 0;
    FUZZ_CHECK(windirSet);
    FuzzWriteFile(folder + "/wavemix.ini", data, size);
    FUZZ_CHECK(GetPrivateProfileIntA("default", "WaveBlocks", 3, "WAVEMIX.INI") ==
               ProfileIntFromText(text, "default", "WaveBlocks", 3));
    return 0;
}
