// Loading and freeing waves: RIFF WAVE sounds of 8- or 16-bit PCM from a file, a "WAVE"
// resource or a memory image, converted once to the session's output format.
#include "mixer/MixConvert.h"
#include "mixer/MixMemory.h"
#include "mixer/MixRecords.h"
#include <wavemix/WaveMix.h>

#include "platform/mmio/Mmio.h"
#include "platform/resources/Resources.h"
#include <wavemix/platform/waveout/WaveOut.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kMemoryFileSuffix[] = ".#13May need to make sure memory is read-write";
constexpr char kResourceFileSuffix[] = ".#13May need to make sure resource is marked read-write";

// Whether the session's device can play its output format; asked before every load, since a
// wave converted to a format the device refuses could never be heard.
bool DeviceCanPlay(const MixSession& session) {
    HWAVEOUT unused = nullptr;
    return waveOutOpen(&unused, static_cast<UINT>(session.DeviceId), &session.OutputFormat.wf, 0, 0,
                       WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

// What a load has taken so far. Whatever it still holds when the load fails is released once,
// in the destructor; a successful load hands the record over with Release.
class WaveLoad {
public:
    WaveLoad() = default;
    WaveLoad(const WaveLoad&) = delete;
    WaveLoad& operator=(const WaveLoad&) = delete;
    ~WaveLoad() {
        CloseSource();
        MixGlobalFree(Samples);
        MixGlobalFree(Wave);
    }

    void CloseSource() {
        if (Source != nullptr)
            mmioClose(Source, 0);
        Source = nullptr;
        if (Resource != nullptr)
            FreeResource(Resource);
        Resource = nullptr;
    }

    MixWave* Release() {
        MixWave* wave = Wave;
        Wave = nullptr;
        return wave;
    }

    MixWave* Wave = nullptr;
    HMMIO Source = nullptr;
    HRESDATA Resource = nullptr;
    BYTE* Samples = nullptr; // only while the loader owns them (before the conversion)
};

void OpenResource(WaveLoad& load, const char* source, HINSTANCE instance) {
    HRSRC found = FindResourceA(instance, source, "WAVE");
    load.Resource = LoadResource(instance, found);
    if (load.Resource == nullptr) {
        std::string name =
            IS_INTRESOURCE(source) ? std::to_string(RESOURCE_NUMBER(source)) : std::string(source);
        RaiseMixError("Failed to open \"WAVE\" resource " + name);
    }
    const void* bytes = LockResource(load.Resource);
    if (bytes == nullptr)
        RaiseMixError("Failed to lock \"WAVE\" resource");

    // A fixed image: a growth increment of 0 keeps the file from ever reallocating it.
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<const char*>(bytes);
    info.cchBuffer = static_cast<LONG>(SizeofResource(instance, found));
    info.adwInfo[0] = 0;
    load.Source = mmioOpenA(nullptr, &info, 0);
    if (load.Source == nullptr)
        RaiseMixError("Failed to open resource, mmioOpen error= " + std::to_string(info.wErrorRet) +
                      kResourceFileSuffix);
}

void OpenMemory(WaveLoad& load, const char* source) {
    if (source == nullptr)
        RaiseMixError("The given pointer was not valid");
    // The caller's description stays as it was: the open works on a copy.
    MMIOINFO info = *reinterpret_cast<const MMIOINFO*>(source);
    load.Source = mmioOpenA(nullptr, &info, 0);
    if (load.Source == nullptr)
        RaiseMixError("Failed to open memory file, mmioOpen error=" +
                      std::to_string(info.wErrorRet) + kMemoryFileSuffix);
}

void OpenFile(WaveLoad& load, const char* source) {
    const char* name = source != nullptr ? source : "";
    load.Source = mmioOpenA(source != nullptr ? source : "", nullptr, MMIO_ALLOCBUF);
    if (load.Source == nullptr)
        RaiseMixError(std::string("Failed to open wave file ") + name);
}

// Bytes from the read position to the end of the source, or -1 when that cannot be told.
LONG RemainingBytes(HMMIO source) {
    const LONG here = mmioSeek(source, 0, SEEK_CUR);
    const LONG end = mmioSeek(source, 0, SEEK_END);
    if (here < 0 || end < 0 || mmioSeek(source, here, SEEK_SET) != here)
        return -1;
    return end - here;
}

// Reads the format into the wave and the samples into a new buffer; returns their byte count.
LONG ReadWave(WaveLoad& load) {
    HMMIO source = load.Source;
    MMCKINFO riff{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (mmioDescend(source, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        RaiseMixError("This is not a WAVE file");

    MMCKINFO format{};
    format.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (mmioDescend(source, &format, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        RaiseMixError("WAVE file is corrupted");
    // The 16 bytes of a PCM format, whatever the chunk declares; an extension is skipped.
    constexpr LONG formatSize = sizeof(PCMWAVEFORMAT);
    if (mmioRead(source, reinterpret_cast<char*>(&load.Wave->Format), formatSize) != formatSize)
        RaiseMixError("Failed to read format chunk");
    if (load.Wave->Format.wf.wFormatTag != WAVE_FORMAT_PCM)
        RaiseMixError("The file is not a PCM file");
    mmioAscend(source, &format, 0);

    MMCKINFO data{};
    data.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (mmioDescend(source, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        RaiseMixError("WAVE file has no data chunk");
    if (data.cksize == 0)
        RaiseMixError("The data chunk has no data");

    // A size beyond what the source holds is refused before anything that large is allocated.
    const LONG remaining = RemainingBytes(source);
    if (remaining >= 0 && data.cksize > static_cast<DWORD>(remaining))
        RaiseMixError("Failed to read data chunk");
    if (data.cksize > static_cast<DWORD>(INT32_MAX))
        RaiseMixError(MIX_MEMORY_MESSAGE);
    const auto length = static_cast<LONG>(data.cksize);

    load.Samples = static_cast<BYTE*>(MixGlobalAlloc(data.cksize, false));
    if (load.Samples == nullptr)
        RaiseMixError(MIX_MEMORY_MESSAGE);
    if (mmioRead(source, reinterpret_cast<char*>(load.Samples), length) != length)
        RaiseMixError("Failed to read data chunk");
    return length;
}

void FillName(MixWave& wave, const char* source) {
    constexpr std::size_t maxName = sizeof(wave.Name) - 1;
    if (IS_INTRESOURCE(source)) {
        std::snprintf(wave.Name, sizeof(wave.Name), "res#%u", unsigned{RESOURCE_NUMBER(source)});
        return;
    }
    // The first characters of the text at source: the file or resource name (for a memory
    // image, the first bytes of its description).
    std::size_t n = 0;
    while (n < maxName && source[n] != '\0')
        ++n;
    std::memcpy(wave.Name, source, n);
    wave.Name[n] = '\0';
}

// Drops the nodes of wave from a nil-terminated queue, keeping the others in order.
void DropPlaysOf(PlayNode*& queue, const MixWave* wave) {
    PlayNode** link = &queue;
    while (*link != nullptr) {
        PlayNode* node = *link;
        if (node->Wave == wave) {
            *link = node->Next;
            GiveBackNode(node);
        } else {
            link = &node->Next;
        }
    }
}

// Drops the requests of wave from the circular held list (HeldRequests is its last node).
void DropHeldRequestsOf(MixSession& session, const MixWave* wave) {
    PlayNode* last = session.HeldRequests;
    if (last == nullptr)
        return;
    PlayNode* keptFirst = nullptr;
    PlayNode* keptLast = nullptr;
    PlayNode* node = last->Next;
    for (bool done = false; !done;) {
        PlayNode* next = node->Next;
        done = node == last;
        if (node->Wave == wave) {
            GiveBackNode(node);
        } else {
            if (keptLast != nullptr)
                keptLast->Next = node;
            else
                keptFirst = node;
            keptLast = node;
        }
        node = next;
    }
    if (keptLast != nullptr)
        keptLast->Next = keptFirst;
    session.HeldRequests = keptLast;
}

} // namespace

MixWave* WaveMixOpenWave(hMixSession handle, const char* source, HINSTANCE instance, DWORD flags) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    if (!DeviceCanPlay(*session))
        RaiseMixError("The waveform device can\xB4t play this format");

    WaveLoad load;
    load.Wave = static_cast<MixWave*>(MixGlobalAlloc(sizeof(MixWave), true));
    if (load.Wave == nullptr)
        RaiseMixError(MIX_MEMORY_MESSAGE);

    if ((flags & OPENWAVE_RESOURCE) != 0)
        OpenResource(load, source, instance);
    else if ((flags & OPENWAVE_MEMORY) != 0)
        OpenMemory(load, source);
    else
        OpenFile(load, source);

    LONG length = ReadWave(load);
    // The conversion owns the samples from here on, and releases them itself if it fails.
    BYTE* samples = load.Samples;
    load.Samples = nullptr;
    samples = ConvertWave(session->OutputFormat, load.Wave->Format, samples, length);
    if (samples == nullptr)
        RaiseMixError("Failed to convert wave format");
    load.CloseSource();

    // Known to the session before it is handed out; a failure here still frees everything.
    LoadedWaves.reserve(LoadedWaves.size() + 1);
    MixWave* wave = load.Release();
    LoadedWaves.push_back(wave);
    wave->Header.lpData = reinterpret_cast<char*>(samples);
    wave->Header.dwBufferLength = static_cast<DWORD>(length);
    wave->Header.dwUser = 0;
    wave->Header.dwFlags = 0;
    wave->Header.dwLoops = 0;
    FillName(*wave, source != nullptr ? source : "");
    return wave;
}

void WaveMixFreeWave(hMixSession handle, MixWave* wave) {
    MixSession* session = ValidateSession(handle);
    CurrentSession = session;
    if (wave == nullptr)
        RaiseMixError("The given pointer was not valid");
    ValidateWave(wave);

    for (PlayNode*& queue : session->ChannelQueue)
        if (queue != CHANNEL_CLOSED)
            DropPlaysOf(queue, wave);
    // A held request is placed later; left behind, it would mix the freed samples.
    DropHeldRequestsOf(*session, wave);

    std::erase(LoadedWaves, wave);
    FreeWaveMemory(wave);
}

namespace wavemix {

void FreeWaveMemory(MixWave* wave) {
    MixGlobalFree(wave->Header.lpData);
    MixGlobalFree(wave);
}

} // namespace wavemix
