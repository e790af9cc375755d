// The wave loader over arbitrary bytes: as a memory image converted to each of the six output
// formats, and the same bytes as a file and as a "WAVE" resource in one of them. A load either
// gives a wave of whole output frames, or fails with one of the loader's own messages, the same
// for every kind of source; either way nothing stays allocated once the wave is freed. Every
// allocation of a load that succeeds fails in turn too, with the memory message and no leak.
#include "fuzz/FuzzSupport.h"
#include "mixer/MixRecords.h"
#include "platform/heap/Heap.h"
#include "platform/mmio/Mmio.h"
#include "platform/resources/ResourceTable.h"
#include "platform/waveout/simple/ManualDevice.h"
#include <wavemix/WaveMix.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The bytes under test, as the program's resource "FUZZ" of type "WAVE"; the entry is pointed
// at each input in turn.
EmbeddedResource FuzzResource{"WAVE", 0, "FUZZ", 0, nullptr, 0};
const ResourceTableRegistration FuzzResourceTable("", &FuzzResource, 1);

struct OutputFormat {
    WORD channels;
    DWORD rate;
};
constexpr OutputFormat Formats[] = {{1, 11025}, {1, 22050}, {1, 44100},
                                    {2, 11025}, {2, 22050}, {2, 44100}};

// A session record as creation leaves it: the loader needs only a live session with an output
// format and a device to ask about that format (the manual device).
hMixSession Session() {
    static hMixSession session = [] {
        ManualDevice::Install();
        InitNodePool();
        auto* s = static_cast<MixSession*>(LocalAlloc(LPTR, sizeof(MixSession)));
        FUZZ_CHECK(s != nullptr);
        s->HeadMagic = SESSION_MAGIC;
        s->TailMagic = SESSION_MAGIC;
        for (PlayNode*& queue : s->ChannelQueue)
            queue = CHANNEL_CLOSED;
        s->OutputFormat.wf.wFormatTag = WAVE_FORMAT_PCM;
        s->OutputFormat.wBitsPerSample = 8;
        CurrentSession = s;
        return s;
    }();
    return session;
}

void SetOutput(const OutputFormat& f) {
    PCMWAVEFORMAT& out = Session()->OutputFormat;
    out.wf.nChannels = f.channels;
    out.wf.nBlockAlign = f.channels;
    out.wf.nSamplesPerSec = f.rate;
    out.wf.nAvgBytesPerSec = f.rate * f.channels;
}

// Every message a load of readable bytes may end in.
bool IsLoaderMessage(const std::string& m) {
    for (const char* known :
         {"This is not a WAVE file", "WAVE file is corrupted", "Failed to read format chunk",
          "The file is not a PCM file", "WAVE file has no data chunk", "The data chunk has no data",
          "Failed to read data chunk", "Failed to convert wave format", "File format not supported",
          MIX_MEMORY_MESSAGE})
        if (m == known)
            return true;
    return false;
}

// What a load gave: the message, or the converted samples with the format read.
struct Outcome {
    std::string message;
    std::string samples;
    PCMWAVEFORMAT format{};
    bool operator==(const Outcome& o) const {
        return message == o.message && samples == o.samples &&
               std::memcmp(&format, &o.format, sizeof format) == 0;
    }
};

Outcome Load(const char* source, DWORD flags, WORD channels) {
    const std::size_t before = GlobalLiveBlocks();
    Outcome outcome;
    try {
        MixWave* wave = WaveMixOpenWave(Session(), source, nullptr, flags);
        FUZZ_CHECK(wave->Header.lpData != nullptr);
        FUZZ_CHECK(wave->Header.dwBufferLength > 0);
        FUZZ_CHECK(wave->Header.dwBufferLength % channels == 0);
        FUZZ_CHECK(std::memchr(wave->Name, '\0', sizeof wave->Name) != nullptr);
        FUZZ_CHECK(GlobalLiveBlocks() == before + 2);
        outcome.samples.assign(wave->Header.lpData, wave->Header.dwBufferLength);
        outcome.format = wave->Format;
        WaveMixFreeWave(Session(), wave);
    } catch (const EWaveMixError& e) {
        outcome.message = e.Message();
        FUZZ_CHECK(IsLoaderMessage(outcome.message));
    }
    FUZZ_CHECK(GlobalLiveBlocks() == before);
    return outcome;
}

// The sample rate the image's "fmt " chunk claims, or 0 when it has none.
DWORD ClaimedRate(MMIOINFO info) {
    HMMIO source = mmioOpenA(nullptr, &info, 0);
    if (source == nullptr)
        return 0;
    MMCKINFO riff{}, format{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    format.ckid = MakeFourCC('f', 'm', 't', ' ');
    PCMWAVEFORMAT f{};
    if (mmioDescend(source, &riff, nullptr, MMIO_FINDRIFF) != 0 ||
        mmioDescend(source, &format, &riff, MMIO_FINDCHUNK) != 0 ||
        mmioRead(source, reinterpret_cast<char*>(&f), sizeof f) != sizeof f)
        f.wf.nSamplesPerSec = 0;
    mmioClose(source, 0);
    return f.wf.nSamplesPerSec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<const char*>(data);
    info.cchBuffer = static_cast<LONG>(size);
    // A source of a few hertz grows by a factor of thousands: each load of it writes up to the
    // conversion's ceiling, which tells nothing new and starves the search. Such inputs are
    // kept out of the corpus (a committed regression covers them).
    const DWORD rate = ClaimedRate(info);
    if (rate > 0 && rate < 1000)
        return -1;

    Outcome inMemory[std::size(Formats)];
    for (std::size_t i = 0; i < std::size(Formats); ++i) {
        SetOutput(Formats[i]);
        inMemory[i] =
            Load(reinterpret_cast<const char*>(&info), OPENWAVE_MEMORY, Formats[i].channels);
    }

    // The same bytes through the two other kinds of source, in a format the input picks.
    const std::size_t pick = size % std::size(Formats);
    SetOutput(Formats[pick]);
    static const std::string folder = FuzzScratchFolder("wave");
    const std::string file = folder + "/input.wav";
    FuzzWriteFile(file, data, size);
    FUZZ_CHECK(Load(file.c_str(), OPENWAVE_FILE, Formats[pick].channels) == inMemory[pick]);

    FuzzResource.bytes = data;
    FuzzResource.size = static_cast<DWORD>(size);
    FUZZ_CHECK(Load("FUZZ", OPENWAVE_RESOURCE, Formats[pick].channels) == inMemory[pick]);

    // A load that succeeds, with each of its allocations failing in turn: the memory message,
    // and nothing left behind (Load checks the heap). Only for outputs of modest size: a
    // source with a tiny rate may grow to many megabytes, and these paths are the same.
    if (inMemory[pick].message.empty() && inMemory[pick].samples.size() <= (1u << 20)) {
        HeapCountAllocations();
        Load(reinterpret_cast<const char*>(&info), OPENWAVE_MEMORY, Formats[pick].channels);
        const std::size_t allocations = HeapAllocationCount();
        for (std::size_t n = 1; n <= allocations; ++n) {
            HeapFailAllocation(n);
            const Outcome failed =
                Load(reinterpret_cast<const char*>(&info), OPENWAVE_MEMORY, Formats[pick].channels);
            HeapCountAllocations();
            FUZZ_CHECK(failed.message == MIX_MEMORY_MESSAGE);
        }
    }
    return 0;
}
