/*
 * Checks that 8-bit bitmap files are read into TBitmap and that TCanvas copies palette indices
 * between bitmaps. The reading tests build files in memory with MakeBmp, or load the pictures in
 * the resources folder, and compare size, pixels and colour table; broken files must throw and
 * leave the old picture in place. The canvas tests fill a source and a target with known indices,
 * draw, and compare the target pixel by pixel with a position worked out separately. OnChange is
 * counted to show that a draw reports a change once, and not at all when nothing lands on the
 * target.
 */
#include "platform/forms/Graphics.h"
#include "tests/support/Files.h"

#include <wavemix/platform/base/Exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Writes the low byte first, as bitmap files require: 24 becomes 18 00 in hex. The vector has to
// reach past at + 1 already, since indexing does not grow it.
void Put16(std::vector<BYTE>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}
void Put32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
    // Shifts by 0, 8, 16 and 24 bits, so 0x7fffffff is stored as ff ff ff 7f.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

// An 8-bit bitmap file whose pixel (x, y), counted from the top, is index (x + 10 y) % 256,
// and whose colour i is (i, 255 - i, i / 2).
std::vector<BYTE> MakeBmp(int width, int height, bool bottomUp = true, unsigned colors = 256) {
    // Rows in a bitmap file are padded to a multiple of four bytes: for width 150, 153 with its
    // two low bits cleared is 152.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    const std::size_t table = 14 + 40;
    // A colour count of 0 in the header means the full 256 entries, so the table takes 1024 bytes
    // and the pixels start at 54 + 1024 = 1078.
    const std::size_t pixels = table + (colors == 0 ? 256 : colors) * 4;
    std::vector<BYTE> b(pixels + stride * static_cast<std::size_t>(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, static_cast<std::uint32_t>(pixels));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(width));
    // A negative height is how the format marks rows stored from the top down.
    Put32(b, 22, static_cast<std::uint32_t>(bottomUp ? height : -height));
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    Put32(b, 46, colors);
    for (unsigned i = 0; i < (colors == 0 ? 256 : colors); ++i) {
        // Table entries are stored blue, green, red and a reserved byte, which stays 0 from the
        // vector's fill.
        b[table + i * 4 + 0] = static_cast<BYTE>(i / 2);
        b[table + i * 4 + 1] = static_cast<BYTE>(255 - i);
        b[table + i * 4 + 2] = static_cast<BYTE>(i);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the last picture row first: with height 7, row y = 0 goes to file
        // row 6 and y = 6 to file row 0.
        const int row = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x)
            b[pixels + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x)] =
                static_cast<BYTE>((x + 10 * y) % 256);
    }
    return b;
}

void Fill(TBitmap& bitmap, int width, int height, BYTE index) {
    bitmap.SetSize(width, height);
    // Filled row by row through ScanLine, writing just the visible width, so nothing is assumed
    // about how rows follow each other in memory.
    for (int y = 0; y < height; ++y)
        std::memset(bitmap.ScanLine(y), index, static_cast<std::size_t>(width));
}

TEST(BitmapTest, ReadsEightBitPicturesInEitherRowOrder) {
    for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        // 150 wide: rows are padded to 152 bytes.
        const std::vector<BYTE> file = MakeBmp(150, 7, bottomUp);
        TBitmap bitmap;
        bitmap.LoadFromBmp(file.data(), file.size());
        ASSERT_EQ(bitmap.Width(), 150);
        ASSERT_EQ(bitmap.Height(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 150; ++x)
                ASSERT_EQ(bitmap.Pixel(x, y), (x + 10 * y) % 256) << x << "," << y;
        // Colour 200 is blue 200 / 2 = 100, green 255 - 200 = 55 and red 200, which would show a
        // swap of red and blue.
        EXPECT_EQ(bitmap.ColorTable()[200], (TRGBQuad{100, 55, 200, 0}));
    }
}

TEST(BitmapTest, ReadsTheCommittedPicturesWithOneSharedColourTable) {
    const char* names[] = {"main_cg", "heart1", "heart2", "heart3",
                           "naku1",   "naku2",  "naku3",  "endcg"};
    TColorTable first{};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<char> bytes =
            ReadFileBytes(std::string(LUMEKO_SOURCE_DIR) + "/resources/" + name + ".bmp");
        // File header, info header, 256 colours of 4 bytes, and 150 rows padded to 152 bytes,
        // which makes 22800.
        ASSERT_EQ(bytes.size(), 14u + 40u + 1024u + 22800u);
        TBitmap bitmap;
        bitmap.LoadFromBmp(bytes.data(), bytes.size());
        EXPECT_EQ(bitmap.Width(), 150);
        EXPECT_EQ(bitmap.Height(), 150);
        // The first picture supplies the table that the others are compared with.
        if (name == names[0])
            first = bitmap.ColorTable();
        EXPECT_EQ(bitmap.ColorTable(), first);
    }
}

TEST(BitmapTest, RejectsWhatItCannotReadAndKeepsItsPicture) {
    struct Case {
        const char* what;
        std::vector<BYTE> file;
    };
    std::vector<Case> cases;
    // Starts from a readable 8 by 4 file and makes one change, so each case fails for the reason
    // it names. The offsets used below are those MakeBmp writes, plus 30 for the compression
    // field.
    auto with = [](const char* what, auto change) {
        std::vector<BYTE> b = MakeBmp(8, 4);
        change(b);
        return Case{what, b};
    };
    cases.push_back({"empty", {}});
    cases.push_back(with("not BM", [](auto& b) { b[0] = 'X'; }));
    cases.push_back(with("24 bits", [](auto& b) { Put16(b, 28, 24); }));
    cases.push_back(with("run-length", [](auto& b) { Put32(b, 30, 1); }));
    cases.push_back(with("zero width", [](auto& b) { Put32(b, 18, 0); }));
    cases.push_back(with("zero height", [](auto& b) { Put32(b, 22, 0); }));
    cases.push_back(with("huge", [](auto& b) { Put32(b, 18, 0x7fffffff); }));
    cases.push_back(with("300 colours", [](auto& b) { Put32(b, 46, 300); }));
    cases.push_back(with("pixels before table", [](auto& b) { Put32(b, 10, 20); }));
    cases.push_back(with("header past end", [](auto& b) { Put32(b, 14, 0x10000); }));
    cases.push_back(with("truncated", [](auto& b) { b.resize(b.size() - 1); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap bitmap;
        // Gives the bitmap a picture of its own first, so the checks after the throw can show that
        // a failed load changed neither size nor pixels.
        Fill(bitmap, 3, 2, 9);
        EXPECT_THROW(bitmap.LoadFromBmp(c.file.data(), c.file.size()), Exception);
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Pixel(2, 1), 9);
    }
}

TEST(BitmapTest, FewerColoursLeaveTheRestOfTheTableBlack) {
    const std::vector<BYTE> file = MakeBmp(4, 4, true, 16);
    TBitmap bitmap;
    bitmap.LoadFromBmp(file.data(), file.size());
    // The last stored colour is 15: 15 / 2 = 7, 255 - 15 = 240, 15. Entry 16 is the first the file
    // does not supply.
    EXPECT_EQ(bitmap.ColorTable()[15], (TRGBQuad{7, 240, 15, 0}));
    EXPECT_EQ(bitmap.ColorTable()[16], TRGBQuad{});
}

TEST(CanvasTest, DrawCopiesIndicesAtAPointAndClips) {
    TBitmap source;
    source.SetSize(4, 3);
    // Values run from 1 to 24 and are all different. None is 0, the target's fill, so a copied
    // pixel cannot be mistaken for an untouched one.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            source.ScanLine(y)[x] = static_cast<BYTE>(10 * y + x + 1);
    // On the 6 by 5 target the 4 by 3 source fits whole, is cut at the right, is cut at the left
    // and top, leaves one pixel in the corner, and twice misses just past an edge.
    struct Case {
        int x, y;
    } cases[] = {{0, 0}, {3, 2}, {-2, -1}, {5, 4}, {6, 0}, {-4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        TBitmap target;
        Fill(target, 6, 5, 0);
        int changes = 0;
        // Set after Fill, so the count covers the drawing alone.
        target.OnChange = [&] { ++changes; };
        target.Canvas().Draw(c.x, c.y, source);
        bool any = false;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const int sx = x - c.x;
                const int sy = y - c.y;
                const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                any = any || inside;
                ASSERT_EQ(target.Pixel(x, y), inside ? 10 * sy + sx + 1 : 0) << x << "," << y;
            }
        EXPECT_EQ(changes, any ? 1 : 0);
    }
}

TEST(CanvasTest, CopyRectScalesByNearestNeighbourAndFillsTheSquare) {
    TBitmap source;
    source.SetSize(150, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x)
            source.ScanLine(y)[x] = static_cast<BYTE>((x / 15) + 10 * (y / 15) + 1);
    // i is half the side of a square centred in the picture: 1 shrinks 150 pixels to 2, and 75
    // covers the whole target at full size.
    for (int i : {1, 2, 37, 74, 75}) {
        SCOPED_TRACE(i);
        TBitmap target;
        Fill(target, 150, 150, 0);
        target.Canvas().CopyRect(TRect{75 - i, 75 - i, 75 + i, 75 + i}, source.Canvas(),
                                 TRect{0, 0, 150, 150});
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                const bool inside = x >= 75 - i && x < 75 + i && y >= 75 - i && y < 75 + i;
                if (!inside) {
                    ASSERT_EQ(target.Pixel(x, y), 0) << x << "," << y;
                    continue;
                }
                // The target pixel's centre picks the source pixel under it.
                const int sx = ((x - (75 - i)) * 2 + 1) * 150 / (4 * i);
                // For i = 1 the two target rows 74 and 75 read source rows 1 * 150 / 4 = 37 and 3
                // * 150 / 4 = 112. For i = 75 the formula gives back y itself.
                const int sy = ((y - (75 - i)) * 2 + 1) * 150 / (4 * i);
                ASSERT_EQ(target.Pixel(x, y), source.Pixel(sx, sy)) << x << "," << y;
            }
    }
    // The whole picture into the whole picture is an exact copy.
    TBitmap copy;
    Fill(copy, 150, 150, 0);
    copy.Canvas().CopyRect(TRect{0, 0, 150, 150}, source.Canvas(), TRect{0, 0, 150, 150});
    for (int y = 0; y < 150; ++y)
        ASSERT_EQ(std::memcmp(copy.ScanLine(y), source.ScanLine(y), 150), 0);
}

TEST(CanvasTest, CopyRectDropsWhatLiesOutsideEitherBitmap) {
    TBitmap source;
    Fill(source, 4, 4, 7);
    TBitmap target;
    Fill(target, 4, 4, 0);
    int changes = 0;
    target.OnChange = [&] { ++changes; };
    target.Canvas().CopyRect(TRect{2, 2, 2, 9}, source.Canvas(), TRect{0, 0, 4, 4}); // empty
    target.Canvas().CopyRect(TRect{5, 5, 9, 9}, source.Canvas(), TRect{0, 0, 4, 4}); // off
    target.Canvas().CopyRect(TRect{0, 0, 4, 4}, source.Canvas(), TRect{4, 4, 8, 8}); // off
    EXPECT_EQ(changes, 0);
    // The rectangles have equal size, so nothing is scaled; the part left of and above the target
    // is dropped, and just target pixels 0 and 1 in each direction are written.
    target.Canvas().CopyRect(TRect{-2, -2, 2, 2}, source.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target.Pixel(1, 1), 7);
    EXPECT_EQ(target.Pixel(2, 2), 0);
}

TEST(CanvasTest, CopyWithinOneBitmapReadsTheOldPixels) {
    TBitmap bitmap;
    bitmap.SetSize(4, 1);
    for (int x = 0; x < 4; ++x)
        bitmap.ScanLine(0)[x] = static_cast<BYTE>(x + 1);
    // Doubling the left half over the whole row must not read pixels it already wrote.
    bitmap.Canvas().CopyRect(TRect{0, 0, 4, 1}, bitmap.Canvas(), TRect{0, 0, 2, 1});
    // The row 1 2 3 4 has to become 1 1 2 2. Copying in place from left to right would overwrite
    // pixel 1 with 1 before pixel 2 reads it, and give 1 1 1 1.
    EXPECT_EQ(bitmap.Pixel(0, 0), 1);
    EXPECT_EQ(bitmap.Pixel(1, 0), 1);
    EXPECT_EQ(bitmap.Pixel(2, 0), 2);
    EXPECT_EQ(bitmap.Pixel(3, 0), 2);
}

} // namespace
