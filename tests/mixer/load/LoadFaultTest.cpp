// Resource failures that the embedded resource table never shows (a resource that cannot be
// locked, an image the memory file refuses), through a resource table of this test's own that
// stands in for the platform's. Each loaded resource must be released exactly once.
#include "LoadSession.h"

#include "platform/resources/Resources.h"
#include "tests/support/Files.h"

#include <vector>

// The table stands in for the library's own, so it takes the library's names.
namespace wavemix {

// A handle is the address of one of these constant entries, so handles are compared as pointers
// and nothing is allocated for them.
struct ResourceObject {
    std::string name;
};
struct LoadedResourceObject {
    const ResourceObject* resource;
};

namespace {

std::vector<char> GoodImage;
std::vector<char> BrokenImage;
const ResourceObject Good{"GOOD"}, Broken{"BROKEN"}, Unlockable{"UNLOCKABLE"},
    Unopenable{"UNOPENABLE"};
// One loaded object per resource: loading the same one twice gives the same handle, and only the
// counters below tell the loads apart.
const LoadedResourceObject Loaded[] = {{&Good}, {&Broken}, {&Unlockable}, {&Unopenable}};
// Loads minus releases: above zero after a leak, below zero after a release too many.
int LiveLoads = 0;
int Frees = 0;

} // namespace

HMODULE GetModuleHandleA(const char*) {
    return nullptr;
}

HRSRC FindResourceA(HMODULE, const char* name, const char* type) {
    // The number test must come first, because a numeric name is no address of text and comparing
    // it as a string would read through it.
    if (IS_INTRESOURCE(name) || std::string(type) != "WAVE")
        return nullptr;
    for (const ResourceObject* r : {&Good, &Broken, &Unlockable, &Unopenable})
        if (r->name == name)
            return r;
    return nullptr;
}

HRESDATA LoadResource(HMODULE, HRSRC resource) {
    for (const LoadedResourceObject& loaded : Loaded)
        if (loaded.resource == resource) {
            ++LiveLoads;
            return &loaded;
        }
    return nullptr;
}

const void* LockResource(HRESDATA loaded) {
    // For UNLOCKABLE the load has succeeded and been counted by now, so the caller holds something
    // to release when the lock fails.
    if (loaded == nullptr || loaded->resource == &Unlockable)
        return nullptr;
    // Points straight into the vectors, which stay untouched from one SetUp to the next.
    return loaded->resource == &Broken ? BrokenImage.data() : GoodImage.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    // 2147483648 is one past the largest signed 32-bit value.
    if (resource == &Unopenable)
        return 0x80000000u; // more than a memory file can describe
    return static_cast<DWORD>(resource == &Broken ? BrokenImage.size() : GoodImage.size());
}

BOOL FreeResource(HRESDATA loaded) {
    if (loaded != nullptr) {
        --LiveLoads;
        ++Frees;
    }
    // Zero is what the Windows function returns on success, so it signals no failure here.
    return FALSE_;
}

} // namespace wavemix

namespace {

class ResourceFaults : public LoadSessionTest {
protected:
    void SetUp() override {
        LoadSessionTest::SetUp();
        GoodImage = ReadFileBytes(WaveFixture("pcm_1ch_8bit_11025.wav"));
        BrokenImage = ReadFileBytes(WaveFixture("format_tag_3.wav"));
        // The counters are shared by the tests in this file, so each test starts them again from
        // zero.
        LiveLoads = 0;
        Frees = 0;
    }
    void TearDown() override {
        // Checked on every test of the fixture, including those that look only at Frees.
        EXPECT_EQ(LiveLoads, 0) << "a loaded resource was not released";
        LoadSessionTest::TearDown();
    }
};

TEST_F(ResourceFaults, ALoadedResourceIsReleasedOnceTheWaveIsRead) {
    MixWave* wave = Open("GOOD", OPENWAVE_RESOURCE);
    EXPECT_EQ(Frees, 1);
    EXPECT_EQ(wave->Header.dwBufferLength, 1000u);
    WaveMixFreeWave(Session, wave);
}

TEST_F(ResourceFaults, EveryFailureReleasesTheResourceOnce) {
    struct Case {
        const char* name;
        const char* message;
    };
    // The cases fail one step later each time: at the lock, at opening the memory file, and while
    // reading the image. The resource is already loaded in all three.
    for (Case c : {Case{"UNLOCKABLE", "Failed to lock \"WAVE\" resource"},
                   Case{"UNOPENABLE", "Failed to open resource, mmioOpen error= 288.#13May need "
                                      "to make sure resource is marked read-write"},
                   Case{"BROKEN", "The file is not a PCM file"}}) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that the 1 below belongs to this load alone.
        Frees = 0;
        EXPECT_EQ(OpenError(c.name, OPENWAVE_RESOURCE), c.message);
        EXPECT_EQ(Frees, 1);
        EXPECT_EQ(LiveLoads, 0);
    }
}

TEST_F(ResourceFaults, AResourceThatIsNotFoundIsNotReleased) {
    // FindResourceA returns null here, so no load takes place and there is nothing to release.
    EXPECT_EQ(OpenError("ABSENT", OPENWAVE_RESOURCE), "Failed to open \"WAVE\" resource ABSENT");
    EXPECT_EQ(Frees, 0);
}

TEST_F(ResourceFaults, FailedAllocationsReleaseTheResource) {
    // A good image in the output format takes two allocations, the record and then the samples.
    // Failing the first stops the call before LoadResource, so Frees stays 0; failing the second
    // comes after it, so Frees is 1.
    for (std::size_t failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        Frees = 0;
        HeapFailAllocation(failing);
        EXPECT_EQ(OpenError("GOOD", OPENWAVE_RESOURCE), MIX_MEMORY_MESSAGE);
        EXPECT_EQ(Frees, failing == 1 ? 0 : 1) << "loaded only once the record exists";
    }
}

} // namespace
