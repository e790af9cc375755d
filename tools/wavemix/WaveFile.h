#pragma once
// RIFF WAVE files as the tool writes and inspects them.
#include <wavemix/platform/waveout/WaveOut.h>

#include "platform/files/SafeWrite.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Writes an 8-bit PCM RIFF WAVE file: a 16-byte "fmt " chunk, one "data" chunk and a pad byte
// when the data size is odd. The file is replaced as every file of the programs is
// (platform/files/SafeWrite.h): the samples are made whole apart and reach the target only on
// Commit(), so a failed, interrupted or killed run never leaves a half-written file and never
// destroys the file that was there. Failures raise ToolError.
class WaveWriter {
public:
    WaveWriter(std::string path, const PCMWAVEFORMAT& format);
    ~WaveWriter(); // without Commit() the temporary file is removed
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    void Append(const void* data, std::size_t size);
    void AppendSilence(std::size_t size); // the byte 128
    std::uint64_t Size() const { return FSize; }
    void Commit();

private:
    void Fail(const std::string& what);

    std::string FPath; // as the user named it, for messages
    std::unique_ptr<SafeWriter> FOut;
    std::FILE* FFile = nullptr; // onto FOut's file
    std::uint64_t FSize = 0;
    PCMWAVEFORMAT FFormat{};
};

// Raises ToolError when a WaveWriter could not write `path` (read-only, a folder, not a plain
// file, a folder that is missing or not the user's), before anything is done.
void CheckOutputWritable(const std::string& path);

// The most sample bytes a RIFF file can describe with its 32-bit sizes.
inline constexpr std::uint64_t MAX_WAVE_DATA = 0xFFFFFFFFull - 36 - 1;

// The size of the "data" chunk that follows the "fmt " chunk of a RIFF WAVE file, as its header
// says; nothing when the file cannot be read so far.
std::optional<std::uint32_t> ReadDataChunkSize(const std::string& path);
