// The ALSA device through ten lives of its sound server, each killed under it and started
// again on the same socket: the process's size after the tenth life is within 1 MiB of its size
// after the first, through PulseAudio and through PipeWire.
#include "tests/platform/waveout/Blocks.h"
#include "tests/platform/waveout/SpyWindow.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/SoundServers.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Keeps one wave device open while its sound server is killed and restarted, and samples the
// process's resident size once per life. The same three blocks circulate throughout: feed writes
// each one again as soon as it is done, so every sample follows a spell of accepted writes. The
// body runs once for each server type in SoundServers.
template <class Server> class AlsaRestartMemory : public testing::Test {
protected:
    Server FServer;
};

TYPED_TEST_SUITE(AlsaRestartMemory, SoundServers, SoundServerNames);

TYPED_TEST(AlsaRestartMemory, TenLivesOfTheServerLeaveTheSizeAsItWas) {
    if (kAddressSanitizer)
        GTEST_SKIP()
            << "AddressSanitizer's quarantine holds what was freed: the size tells nothing";
    ASSERT_TRUE(this->FServer.Start()) << this->FServer.Error();
    SpyWindow window;
    HWAVEOUT device = nullptr;
    PCMWAVEFORMAT f = Pcm(1, 11025, 8);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, AsFormat(f), window.Callback(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    std::vector<std::unique_ptr<TestBlock>> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(std::make_unique<TestBlock>(1024, 0));
        ASSERT_EQ(waveOutPrepareHeader(device, &blocks.back()->header, sizeof(WAVEHDR)),
                  MMSYSERR_NOERROR);
        // Feed writes only blocks that count as done, so a fresh block needs the flag to get its
        // first write.
        blocks.back()->header.dwFlags |= WHDR_DONE;
    }
    auto feed = [&](unsigned ms) {
        bool refused = false;
        PumpMessagesUntil(
            [&] {
                for (auto& b : blocks)
                    if (WaveHeaderDone(&b->header) &&
                        waveOutWrite(device, &b->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                        refused = true;
                // Never satisfied, so the pump runs for the whole of ms. One refused write in that
                // time makes feed return false.
                return false;
            },
            ms);
        return !refused;
    };
    std::vector<long> sizes;
    for (int life = 0; life < 11; ++life) {
        if (life > 0) {
            this->FServer.Kill();
            // The result is ignored because writes may be refused while the server is down.
            feed(400);
            ASSERT_TRUE(this->FServer.Restart()) << this->FServer.Error();
        }
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!feed(50) && Clock::now() < deadline) {
        }
        ASSERT_TRUE(feed(500)) << "life " << life << ": the device did not open again";
        sizes.push_back(ResidentKiB());
    }
    std::string trail;
    for (long size : sizes)
        trail += " " + std::to_string(size);
    // Eleven sizes are taken. sizes[0] precedes any kill, so the baseline is sizes[1], which
    // already includes what the first reconnection allocates once; the difference covers the nine
    // restarts after it.
    EXPECT_LT(sizes.back() - sizes[1], 1024) << "KiB after each life:" << trail;
    // Reset returns the queued blocks first, since a header still in the queue can't be
    // unprepared.
    waveOutReset(device);
    for (auto& b : blocks)
        waveOutUnprepareHeader(device, &b->header, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

} // namespace
