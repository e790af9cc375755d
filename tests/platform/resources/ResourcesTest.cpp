/*
 * Checks embedded resources by comparing the bytes found through the Windows-style calls with the
 * contents the tests expect. One helper runs find, load, lock, size and free in that order and
 * turns a failed find or lock into a marker text, so the tests can compare plain strings. Modules
 * are told apart by handle: the program's own table, a second one, and one that arrives from a
 * static library.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/resources/Resources.h"
#include "tests/support/Files.h"

namespace {

// What a committed data file of these tests holds.
std::string DataFile(const char* relative) {
    return ReadFileString(std::string(LUMEKO_SOURCE_DIR) + "/tests/platform/resources/" + relative);
}

std::string ResourceBytes(HMODULE module, const char* name, const char* type) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr)
        return "<not found>";
    HRESDATA loaded = LoadResource(module, found);
    const void* bytes = LockResource(loaded);
    // An empty resource must still lock to a non-null pointer: the EMPTY case expects an empty
    // string, not this marker.
    if (bytes == nullptr)
        return "<not locked>";
    // The size is passed because the bytes may hold zeros and need no terminator, and the copy is
    // made before the resource is freed.
    std::string s(static_cast<const char*>(bytes), SizeofResource(module, found));
    FreeResource(loaded);
    return s;
}

TEST(Resources, FoundByNameAndByNumberWithTheFilesBytes) {
    const std::string greeting = DataFile("data/greeting.txt");
    const std::string seven = DataFile("data/seven.bin");
    ASSERT_FALSE(greeting.empty());
    ASSERT_EQ(seven.size(), 11u);
    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    struct Case {
        HMODULE module;
        const char* name;
        const char* type;
        std::string expected;
    } const cases[] = {
        {nullptr, "GREETING", "TEXT", greeting},
        {nullptr, "greeting", "text", greeting}, // case does not matter
        {self, "Greeting", "Text", greeting},    // the program's handle is its table too
        {nullptr, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(10), seven},
        {nullptr, "#7", "#10", seven},
        {nullptr, "#007", MAKEINTRESOURCEA(10), seven},
        {nullptr, "EMPTY", "WAVE", ""},
        {nullptr, "#8", "#10", "<not found>"},
        {nullptr, MAKEINTRESOURCEA(7), "TEXT", "<not found>"},
        {nullptr, "7", "#10", "<not found>"}, // a text "7" is not the number 7
        {nullptr, "GREETING", "WAVE", "<not found>"},
        {nullptr, "#0", "#10", "<not found>"},
        {nullptr, "#70007", "#10", "<not found>"},
        {nullptr, "#7x", "#10", "<not found>"},
        {nullptr, "#", "#10", "<not found>"},
        {nullptr, "OTHER", "TEXT", "<not found>"}, // belongs to another table
    };
    // A numeric name is a number in a pointer's place and must not be read as text, so the message
    // picks its form with IS_INTRESOURCE.
    for (const Case& c : cases)
        EXPECT_EQ(ResourceBytes(c.module, c.name, c.type), c.expected)
            << (IS_INTRESOURCE(c.name) ? "#" + std::to_string(RESOURCE_NUMBER(c.name))
                                       : std::string(c.name));
}

TEST(Resources, OtherModulesHaveTheirOwnTables) {
    HMODULE other = GetModuleHandleA("platformtest");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("PlatformTest"), other);
    EXPECT_EQ(GetModuleHandleA("nosuchmodule"), nullptr);
    EXPECT_EQ(ResourceBytes(other, "OTHER", "TEXT"), DataFile("data/greeting.txt"));
    // Number 7 exists here under the type WAVE, while the program's own table has it under type
    // 10.
    EXPECT_EQ(ResourceBytes(other, MAKEINTRESOURCEA(7), "WAVE"), DataFile("data/seven.bin"));
    EXPECT_EQ(ResourceBytes(other, "GREETING", "TEXT"), "<not found>");
}

TEST(Resources, TableEmbeddedInAStaticLibraryReachesTheProgram) {
    HMODULE lib = GetModuleHandleA("fromlib");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ResourceBytes(lib, "LIBRARY", "TEXT"), "from a static library");
}

TEST(Resources, NilHandlesAreHarmless) {
    // A failed find can be passed straight on: null gives null or size 0 at each of these steps.
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(FindResourceA(nullptr, nullptr, "TEXT"), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, "GREETING", nullptr), nullptr);
}

} // namespace
