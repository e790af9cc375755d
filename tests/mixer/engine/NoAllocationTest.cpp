// While sound plays the mixer allocates nothing: plays, pumps, notices, flushes and remixes run
// on the fixed pool, the six blocks and fixed working lists. Every heap allocation of the
// process is counted here, through operator new and through malloc itself. Allocations made
// while a message is being posted belong to the message queue of the platform and are counted
// apart (the link wraps PostMessageA), so that a failure says which of the two allocated. The
// wrap names the function by its mangled name: a change of its signature stops the build here,
// and a wrap that no longer sees the posts fails the test rather than counting nothing.
#include "EngineFixture.h"

#include <wavemix/platform/messages/Messages.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <type_traits>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> postingAllocations{0};
std::atomic<long> posts{0};
thread_local int posting = 0;

void Count() {
    if (!counting.load(std::memory_order_relaxed))
        return;
    (posting > 0 ? postingAllocations : allocations).fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// PostMessageA(HWND, UINT, WPARAM, LPARAM) as the linker names it; see CMakeLists.txt.
static_assert(std::is_same_v<decltype(&PostMessageA), BOOL (*)(HWND, UINT, WPARAM, LPARAM)>,
              "PostMessageA changed: rename its wrap here and in CMakeLists.txt");
extern "C" BOOL __real__ZN7wavemix12PostMessageAEPNS_12WindowObjectEjml(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL __wrap__ZN7wavemix12PostMessageAEPNS_12WindowObjectEjml(HWND window, UINT message,
                                                                        WPARAM first,
                                                                        LPARAM second) {
    ++posting;
    posts.fetch_add(1, std::memory_order_relaxed);
    BOOL result =
        __real__ZN7wavemix12PostMessageAEPNS_12WindowObjectEjml(window, message, first, second);
    --posting;
    return result;
}

extern "C" {
void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    Count();
    return __libc_realloc(block, size);
}
void free(void* block) {
    __libc_free(block);
}
}

void* operator new(std::size_t size) {
    Count();
    if (void* block = __libc_malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    Count();
    if (void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* block) noexcept {
    __libc_free(block);
}
void operator delete[](void* block) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    __libc_free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    __libc_free(block);
}

namespace {

class NoAllocationTest : public EngineTest {
protected:
    // One round of everything a playing session does; `round` varies flags and channels.
    void Round(int round, MixWave* const* waves) {
        MixWave* wave = waves[round % 4];
        const LONG channel = round % MIX_CHANNELS;
        switch (round % 7) {
        case 0:
            Play(channel, wave);
            break;
        case 1:
            Play(channel, wave, PLAY_ATONCE); // a remix
            break;
        case 2:
            Play(channel, wave, PLAY_REPLACEQUEUE, 2);
            break;
        case 3: {
            MixPlayParams params = Request(0, wave, PLAY_LEASTUSEDCHANNEL | PLAY_ATONCE, 1);
            WaveMixPlay(&params);
            break;
        }
        case 4:
            Play(channel, wave, PLAY_HOLD);
            Play((channel + 3) % MIX_CHANNELS, waves[(round + 1) % 4], PLAY_HOLD | PLAY_ATONCE);
            Play((channel + 5) % MIX_CHANNELS, wave);
            break;
        case 5:
            WaveMixFlushChannel(FHandle, (channel + 1) % MIX_CHANNELS, 0);
            break;
        case 6:
            Play(channel, waves[3], 0, LOOPS_FOREVER);
            WaveMixFlushChannel(FHandle, channel, round % 2 == 0 ? 0 : FLUSH_KEEP_MIXED);
            break;
        }
        PlayBytes(static_cast<DWORD>(300 + (round * 977) % 2500));
        ManualDevice::ClearPlayed();
        if (round % 50 == 49)
            WaveMixFlushChannel(FHandle, 0, FLUSH_ALL_CHANNELS);
    }
};

TEST_F(NoAllocationTest, ThousandsOfPlaysPumpsFlushesAndRemixesAllocateNothing) {
    for (const char* ini : {"", "[default]\nRemix=2\nGoodWavePos=1\nWaveBlocks=6\n"}) {
        WriteIni(ini);
        Start();
        MixWave* waves[] = {MakeWave(Ramp(700, 1)), MakeWave(Ramp(3000, 2)), MakeWave(Ramp(150, 3)),
                            MakeWave(Ramp(5000, 4))};
        // A first round of each kind, with room for what the device records, before counting.
        for (int round = 0; round < 100; ++round)
            Round(round, waves);
        ManualDevice::Play(1 << 20);
        ManualDevice::ClearPlayed();
        Pump();

        Notices().clear();
        Notices().reserve(100000); // the test's own record of notices must not grow meanwhile
        allocations = 0;
        postingAllocations = 0;
        posts = 0;
        counting = true;
        for (int round = 0; round < 5000; ++round)
            Round(round, waves);
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << "settings: " << ini;
        EXPECT_EQ(postingAllocations.load(), 0)
            << "the message queue allocated while posting; settings: " << ini;
        EXPECT_GT(Notices().size(), 1000u);
        EXPECT_GE(posts.load(), static_cast<long>(Notices().size()))
            << "the wrap of PostMessageA saw fewer posts than notices arrived: it no longer binds";
        Notices().clear();
        TearDown();
        SetUp();
    }
}

} // namespace
