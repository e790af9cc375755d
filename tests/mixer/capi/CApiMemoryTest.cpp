// Memory running out inside the C interface is a status, never an exception out of it: the
// next operator new of the process is made to fail once.
#include <wavemix/wavemix.h>

#include "mixer/MixRecords.h"
#include "platform/waveout/simple/ManualDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
}

namespace {
bool failNextNew = false;
}

void* operator new(std::size_t size) {
    if (failNextNew) {
        failNextNew = false;
        throw std::bad_alloc();
    }
    if (void* block = __libc_malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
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

namespace {

TEST(CApiMemory, MemoryRunningOutIsAStatus) {
    ManualDevice::Install();
    wavemix_session* session = nullptr;
    failNextNew = true;
    EXPECT_EQ(wavemix_init(&session), WAVEMIX_E_MEMORY);
    EXPECT_FALSE(failNextNew) << "nothing was allocated";
    EXPECT_STREQ(wavemix_error(), "Out of memory");
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(CurrentSession, nullptr) << "no session left behind";

    // The next try has the memory, and a load that runs out leaves the session as it was.
    ASSERT_EQ(wavemix_init(&session), WAVEMIX_OK) << wavemix_error();
    wavemix_wave* wave = nullptr;
    failNextNew = true;
    EXPECT_LT(
        wavemix_open_wave(session, LUMEKO_SOURCE_DIR "/tests/fixtures/wave/one_byte.wav", 0, &wave),
        WAVEMIX_OK);
    failNextNew = false;
    EXPECT_EQ(wave, nullptr);
    EXPECT_TRUE(LoadedWaves.empty());
    EXPECT_EQ(wavemix_close_session(session), WAVEMIX_OK);
    ManualDevice::Uninstall();
}

} // namespace
