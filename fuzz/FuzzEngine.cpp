// The engine driven by arbitrary bytes: each input is a run of operations on the manually
// clocked device (plays with any flags and loop count, the device playing, flushes, channel
// opens and closes, release and claim, wave frees and loads, refused writes, the loop run),
// applied and checked one by one by the driver the soak uses too (tests/support/EngineDriver.h);
// once the session is closed nothing may be left allocated.
#include "fuzz/FuzzSupport.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/EngineDriver.h"
#include "tests/support/ManualSession.h"
#include "tests/support/WaveImage.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The bytes of the input, read one at a time; 0 once they are used up.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool More() const { return FPos < FSize; }
    unsigned Next() { return FPos < FSize ? FData[FPos++] : 0; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    FuzzCheckFailed("the mixer's records hold together", __FILE__, __LINE__);
}

std::vector<std::vector<char>> Images() {
    std::vector<std::vector<char>> made;
    const unsigned lengths[] = {1, 100, 2047, 5000};
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<BYTE> samples(lengths[i]);
        for (unsigned j = 0; j < lengths[i]; ++j)
            samples[j] = static_cast<BYTE>(1 + (j * 37 + i * 11) % 254);
        made.push_back(MakeWaveImage(1, 11025, 8, samples));
    }
    return made;
}

// The next operation, from the input's next bytes.
EngineOp NextOp(Bytes& in) {
    using Kind = EngineOp::Kind;
    EngineOp op;
    switch (in.Next() % 10) {
    case 0: {
        op.kind = Kind::Play;
        op.channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
        op.wave = in.Next();
        op.flags = static_cast<LONG>(in.Next() % 16);
        const WORD loops[] = {0, 0, 1, 3, LOOPS_FOREVER, 200};
        op.loops = loops[in.Next() % 6];
        op.notify = (op.flags & 1) != 0;
        break;
    }
    case 1:
        op.kind = Kind::DevicePlays;
        op.bytes = 1 + in.Next() * 53;
        op.pump = true;
        break;
    case 2:
        op.kind = Kind::Flush;
        op.channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
        op.flags = static_cast<LONG>(in.Next() % 4);
        break;
    case 3:
        op.kind = Kind::CloseChannel;
        op.channel = static_cast<LONG>(in.Next() % MIX_CHANNELS);
        op.flags = static_cast<LONG>(in.Next() % 4);
        break;
    case 4:
        op.kind = Kind::OpenChannel;
        op.flags = static_cast<LONG>(in.Next() % 3);
        op.channel = static_cast<LONG>(in.Next() % 9);
        break;
    case 5:
        op.kind = Kind::Activate;
        op.claim = in.Next() % 2 != 0;
        break;
    case 6:
        op.kind = Kind::SwapWave;
        op.wave = in.Next();
        break;
    case 7:
        op.kind = Kind::RefuseWrite;
        op.after = in.Next() % 4;
        break;
    case 8:
        op.kind = Kind::RunLoop;
        break;
    default:
        op.kind = Kind::DevicePlays;
        op.bytes = 1 + in.Next() * 53;
        break;
    }
    return op;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ManualSession mixer("fuzz-engine");
    Bytes in(data, size);
    {
        const unsigned setup = in.Next();
        std::ostringstream ini;
        ini << "[default]\nRemix=" << ((setup & 1) != 0 ? 2 : 1)
            << "\nGoodWavePos=" << ((setup >> 1) & 1) << "\nWaveBlocks=" << 2 + ((setup >> 2) & 3)
            << "\nWaveBlockLen=" << ((setup & 0x10) != 0 ? 512 : 2048) << "\n";
        mixer.WriteIni(ini.str());
    }
    EngineDriver driver(Images(), {});
    driver.Adopt(mixer.Start());
    while (in.More())
        if (std::string failure = driver.Step(NextOp(in)); !failure.empty())
            Fail(failure);
    if (std::string left = driver.Close(); !left.empty())
        Fail(left);
    ManualDevice::StopRefusing();
    return 0;
}
