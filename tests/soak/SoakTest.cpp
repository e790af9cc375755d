// A long seeded run of random operations on the manually clocked device: plays with every flag
// and loop count, flushes, channel opens and closes, release and claim, wave loads and frees,
// refused writes, the device playing in uneven steps, sessions closed and made anew, each
// applied and checked by the driver the engine's fuzz target uses too
// (tests/support/EngineDriver.h); every closed session leaves the heap as it found it.
//
// ROBUST_SOAK_OPS sets the number of steps, ROBUST_SOAK_SEED the seed (a failure prints both,
// with the step, so that it can be replayed).
#include "tests/support/EngineDriver.h"
#include "tests/support/MixerState.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/WaveImage.h"

#include "mixer/MixRecords.h"
#include "platform/heap/Heap.h"
#include "platform/waveout/simple/ManualDevice.h"
#include "tests/support/ManualSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long DefaultOps = kAddressSanitizer ? 20000 : 100000;

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && text[0] != '\0' ? std::strtol(text, nullptr, 0) : fallback;
}

// The soak's operations, drawn from a seeded generator.
class Generator {
public:
    explicit Generator(unsigned seed) : FRandom(seed) {}

    // The good images: fixtures, then images of every format with random samples.
    std::vector<std::vector<char>> Images() {
        std::vector<std::vector<char>> images;
        for (const char* name :
             {"pcm_1ch_8bit_11025.wav", "pcm_1ch_8bit_8000.wav", "pcm_2ch_8bit_11025.wav",
              "pcm_1ch_16bit_22050.wav", "odd_chunk_with_pad.wav", "fmt_18_bytes.wav"})
            images.push_back(ReadFileBytes(WaveFixture(name)));
        const WORD widths[] = {8, 16};
        const DWORD rates[] = {8000, 11025, 22050, 44100};
        for (int i = 0; i < 24; ++i) {
            const WORD channels = static_cast<WORD>(1 + Pick(2));
            const WORD bits = widths[Pick(2)];
            const DWORD rate = rates[Pick(4)];
            // At least a frame remains at every output rate (a quarter of the source's frames at
            // worst).
            const unsigned frames = 8 + Pick(i < 8 ? 64 : 6000);
            std::vector<BYTE> samples(frames * channels * bits / 8);
            for (BYTE& b : samples)
                b = static_cast<BYTE>(Pick(256));
            images.push_back(MakeWaveImage(channels, rate, bits, samples));
        }
        return images;
    }

    // Images that fail to load, so that failures come between the loads.
    static std::vector<std::vector<char>> Broken() {
        return {ReadFileBytes(WaveFixture("format_tag_3.wav")),
                ReadFileBytes(WaveFixture("data_larger_than_file.wav")),
                ReadFileBytes(WaveFixture("pcm_1ch_24bit_11025.wav"))};
    }

    // Step `step` of a run on driver: a new session first and every 5000 steps, else any
    // operation.
    EngineOp Next(long step, const EngineDriver& driver) {
        using Kind = EngineOp::Kind;
        EngineOp op;
        if (!driver.HasSession() || step % 5000 == 4999) {
            op.kind = Kind::NewSession;
            op.settings = Settings();
            op.outputChannels = static_cast<WORD>(1 + Pick(2));
            return op;
        }
        const unsigned pick = Pick(100);
        if (pick < 30) {
            op.kind = Kind::Play;
            if (driver.WaveCount() == 0)
                return op; // nothing to play: the driver does nothing
            op.wave = Pick(static_cast<unsigned>(driver.WaveCount()));
            op.channel = static_cast<LONG>(Pick(MIX_CHANNELS));
            op.notify = Chance(50);
            op.flags = static_cast<LONG>(Pick(16) | (Chance(5) ? 0xF00u : 0u)); // high bits unused
            const unsigned loops = Pick(100);
            op.loops = loops < 60   ? 0
                       : loops < 90 ? static_cast<WORD>(1 + Pick(4))
                       : loops < 97 ? LOOPS_FOREVER
                                    : static_cast<WORD>(Pick(300));
        } else if (pick < 55) {
            op.kind = Kind::DevicePlays;
            op.bytes = Chance(20) ? 1 + Pick(16) : 1 + Pick(3 * BLOCK_DATA_SIZE);
            op.pump = Chance(85);
        } else if (pick < 62) {
            const bool all = Chance(30);
            op.kind = Kind::Flush;
            op.channel = static_cast<LONG>(Pick(MIX_CHANNELS));
            op.flags = (all ? FLUSH_ALL_CHANNELS : 0) | (Chance(40) ? FLUSH_KEEP_MIXED : 0);
        } else if (pick < 67) {
            op.kind = Kind::CloseChannel;
            op.channel = static_cast<LONG>(Pick(MIX_CHANNELS));
            op.flags = Chance(20) ? FLUSH_ALL_CHANNELS : 0;
        } else if (pick < 74) {
            op.kind = Kind::OpenChannel;
            op.flags = static_cast<LONG>(Pick(3));
            op.channel = op.flags == CHANNELS_FIRST ? static_cast<LONG>(1 + Pick(8))
                                                    : static_cast<LONG>(Pick(MIX_CHANNELS));
        } else if (pick < 78) {
            op.kind = Kind::Activate;
            op.claim = Chance(60);
        } else if (pick < 86) {
            op.kind = Kind::LoadWave;
            op.broken = Chance(15);
            op.image =
                Pick(static_cast<unsigned>(op.broken ? driver.BrokenCount() : driver.ImageCount()));
        } else if (pick < 92) {
            op.kind = Kind::FreeWave;
            op.wave = driver.WaveCount() == 0 ? 0 : Pick(static_cast<unsigned>(driver.WaveCount()));
        } else if (pick < 95) {
            op.kind = Kind::RefuseWrite;
            op.after = Pick(4);
        } else {
            op.kind = Kind::RunLoop;
        }
        return op;
    }

private:
    unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(FRandom); }
    bool Chance(unsigned percent) { return Pick(100) < percent; }

    std::string Settings() {
        static const char* const rateCodes[] = {"11", "22", "44"};
        std::ostringstream ini;
        ini << "[default]\nRemix=" << (Chance(50) ? 2 : 1) << "\nGoodWavePos=" << Pick(2)
            << "\nWaveBlocks=" << 1 + Pick(7)
            << "\nWaveBlockLen=" << (Chance(30) ? 0 : 400 + Pick(4000))
            << "\nSamplesPerSec=" << rateCodes[Pick(3)] << "\n";
        return ini.str();
    }

    std::mt19937 FRandom;
};

class SoakTest : public testing::Test {
protected:
    void SetUp() override { FBaseline = HeapLiveBlocks(); }
    void TearDown() override {
        ManualDevice::StopRefusing();
        EXPECT_EQ(HeapLiveBlocks(), FBaseline) << "the run left heap blocks behind";
        for (const std::string& e : MixerIdleErrors())
            ADD_FAILURE() << e;
    }

    ManualSession FMixer{"robust-soak"};
    std::size_t FBaseline = 0;
};

TEST_F(SoakTest, TheRecordsHoldTogetherAfterEveryStep) {
    const long ops = EnvNumber("ROBUST_SOAK_OPS", DefaultOps);
    const auto seed = static_cast<unsigned>(EnvNumber("ROBUST_SOAK_SEED", 20261219));
    Generator generator(seed);
    EngineDriver driver(generator.Images(), Generator::Broken());
    for (long step = 0; step < ops; ++step) {
        std::string failure = driver.Step(generator.Next(step, driver));
        if (!failure.empty()) {
            FAIL() << "step " << step << " of seed " << seed
                   << " (replay with ROBUST_SOAK_SEED=" << seed << " ROBUST_SOAK_OPS=" << step + 1
                   << "): " << failure;
        }
    }
    EXPECT_GT(driver.Notified(), 0) << "no play ever finished: the run tested nothing";
}

} // namespace
