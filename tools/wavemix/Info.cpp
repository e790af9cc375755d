/*
 * Prints one line for each wave file, giving its source format and its size and length after
 * conversion by the mixer. All files are loaded in turn through one session on an offline device,
 * so the output format is read once and holds for every line. A file the mixer refuses gets its
 * message instead, and the run continues.
 */
#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Session.h"
#include "tools/wavemix/WaveFile.h"

#include "platform/text/CodePage1252.h"
#include "platform/text/MessageText.h"

#include <cstdio>
#include <string>

namespace {

std::string ChannelsText(unsigned channels) {
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string(channels) + " channels";
}

// Gives, for example, "16-bit stereo 44100 Hz".
std::string FormatText(const PCMWAVEFORMAT& format) {
    return std::to_string(format.wBitsPerSample) + "-bit " + ChannelsText(format.wf.nChannels) +
           " " + std::to_string(format.wf.nSamplesPerSec) + " Hz";
}

// Writes the line in one piece, with the control bytes of names escaped: one line per file.
void PrintLine(const std::string& text) {
    const std::string line = EscapedText(text);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Added after the escaping, which is meant for control bytes inside the text.
    std::fputc('\n', stdout);
}

} // namespace

int RunInfo(const CommandLine& line) {
    if (line.operands.empty())
        throw UsageError("info needs at least one FILE");
    // Declared before the session, so it is destroyed after it.
    OfflineDevice device;
    ToolSession session(line.format);
    PCMWAVEFORMAT output = OfflineSessionFormat(session.Handle());
    int status = 0;
    for (const std::string& file : line.operands) {
        try {
            MixWave* wave = session.Load(file);
            std::uint64_t converted = wave->Header.dwBufferLength;
            std::string text = file + ": " + FormatText(wave->Format);
            // When no size is found this part is left out and the line is still printed.
            if (auto dataBytes = ReadDataChunkSize(file))
                text += ", " + std::to_string(*dataBytes) + " data bytes";
            char seconds[32];
            // The converted byte count goes with the output format, not the source's: 22050 bytes
            // of 8-bit mono at 11025 Hz are 2.000 s.
            std::snprintf(seconds, sizeof seconds, "%.3f", Seconds(converted, output));
            text += "; " + std::to_string(converted) + " bytes as " + FormatText(output) + " (" +
                    seconds + " s)";
            // Freed before the next file is loaded, and before printing, so that a mixer failure
            // up to here leaves only the handler's line for this file.
            session.Free(wave);
            PrintLine(text);
        } catch (const EWaveMixError& error) {
            PrintLine(file + ": " + Utf8FromCodePage1252(error.Message()));
            // Stays 1 even if later files succeed. Only EWaveMixError is handled here; another
            // exception ends the run.
            status = 1;
        }
    }
    return status;
}
