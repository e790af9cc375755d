/*
 * Decodes 8-bit BMP images into rows of palette indices stored top-down without padding, and
 * copies or stretches those indices from one bitmap to another. A canvas holds no pixels: it clips
 * to the bitmap it refers to and writes straight through ScanLine, so both classes share one pixel
 * array. Drawing leaves the target's colour table alone, so the caller must have set matching
 * tables first. Loading, resizing, recolouring and drawing finish through Changed, after the new
 * state is in place, so a handler sees the final picture.
 */
#include "platform/forms/Graphics.h"

#include <wavemix/platform/base/Exception.h>

#include <algorithm>
#include <cstring>

namespace {
std::uint32_t Le32(const BYTE* p) {
    // Each byte is widened before its shift, since a top byte of 128 or more moved up 24 bits
    // would not fit a signed int. Reading by bytes also works at unaligned offsets.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const BYTE* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

[[noreturn]] void Invalid(const char* why) {
    throw Exception(std::string("Bitmap image is not valid: ") + why);
}

// Keeps width times height at 268,435,456 at most, and lets a negative BMP height be negated
// without overflow.
constexpr int MaxSide = 16384;
} // namespace

TBitmap::TBitmap() : FCanvas(*this) {}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > MaxSide || height > MaxSide)
        throw Exception("Bitmap size out of range");
    FWidth = width;
    FHeight = height;
    FPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    Changed();
}

void TBitmap::SetColorTable(const TColorTable& colors) {
    FColors = colors;
    Changed();
}

void TBitmap::Changed() {
    // Calling an empty std::function would throw, so a bitmap without a handler is simply left
    // unannounced.
    if (OnChange)
        OnChange();
}

// Checks every header field first, then decodes into locals, and touches the members only at the
// end; that order is what preserves the old picture on failure.
void TBitmap::LoadFromBmp(const void* data, std::size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    constexpr std::size_t FileHeader = 14;
    if (size < FileHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M')
        Invalid("no bitmap header");
    const std::uint32_t pixelOffset = Le32(bytes + 10);
    const BYTE* info = bytes + FileHeader;
    const std::uint32_t infoSize = Le32(info);
    const auto width = static_cast<std::int32_t>(Le32(info + 4));
    const auto rawHeight = static_cast<std::int32_t>(Le32(info + 8));
    const std::uint16_t planes = Le16(info + 12);
    const std::uint16_t bitCount = Le16(info + 14);
    const std::uint32_t compression = Le32(info + 16);
    std::uint32_t colorsUsed = Le32(info + 32);
    if (infoSize < 40 || infoSize > size - FileHeader)
        Invalid("bad information header");
    if (planes != 1 || bitCount != 8 || compression != 0)
        Invalid("only uncompressed 8-bit pictures are supported");
    if (width <= 0 || width > MaxSide || rawHeight == 0 || rawHeight < -MaxSide ||
        rawHeight > MaxSide)
        Invalid("bad size");
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    // Zero in the header stands for the full table of 256 entries.
    if (colorsUsed == 0)
        colorsUsed = 256;
    if (colorsUsed > 256)
        Invalid("too many colours");
    const std::size_t tableOffset = FileHeader + infoSize;
    if (tableOffset + colorsUsed * 4 > size)
        Invalid("truncated colour table");
    // Stored rows are padded to a multiple of 4 bytes: width 5 gives stride 8, width 8 stays 8.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // The offset is checked before the subtraction so that it cannot wrap.
    if (pixelOffset < tableOffset + colorsUsed * 4 || pixelOffset > size ||
        (size - pixelOffset) / stride < static_cast<std::size_t>(height))
        Invalid("truncated pixel data");

    TColorTable colors{};
    for (std::uint32_t i = 0; i < colorsUsed; ++i) {
        const BYTE* entry = bytes + tableOffset + i * 4;
        colors[i] = TRGBQuad{entry[0], entry[1], entry[2], 0};
    }
    std::vector<BYTE> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // A positive height means the last row is stored first: with height 3, y 0 reads stored
        // row 2.
        const int row = bottomUp ? height - 1 - y : y;
        std::memcpy(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                    bytes + pixelOffset + static_cast<size_t>(row) * stride,
                    static_cast<size_t>(width));
    }
    FWidth = width;
    FHeight = height;
    FColors = colors;
    FPixels = std::move(pixels);
    Changed();
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
    TBitmap& target = FBitmap;
    // With x = -3, left is 0 and copying starts at source column 3.
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(target.Width(), x + source.Width());
    const int bottom = std::min(target.Height(), y + source.Height());
    if (left >= right || top >= bottom)
        return;
    for (int row = top; row < bottom; ++row)
        std::memmove(target.ScanLine(row) + left, source.ScanLine(row - y) + (left - x),
                     static_cast<size_t>(right - left));
    target.Changed();
}

void TCanvas::CopyRect(const TRect& destRect, const TCanvas& source, const TRect& sourceRect) {
    const TBitmap& from = source.FBitmap;
    TBitmap& target = FBitmap;
    const int dw = destRect.Width();
    const int dh = destRect.Height();
    const int sw = sourceRect.Width();
    const int sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // Reading from a snapshot keeps a scaled copy within one bitmap from reading its own output.
    std::vector<BYTE> snapshot;
    const BYTE* sourcePixels = from.ScanLine(0);
    if (&from == &target) {
        snapshot.assign(sourcePixels, sourcePixels + static_cast<size_t>(from.Width()) *
                                                         static_cast<size_t>(from.Height()));
        sourcePixels = snapshot.data();
    }
    bool changed = false;
    // Starting at -Top skips rows above the target, while dy still counts from the full rectangle,
    // so clipping does not shift the scaling.
    for (int dy = std::max(0, -destRect.Top); dy < dh; ++dy) {
        const int ty = destRect.Top + dy;
        if (ty >= target.Height())
            break;
        // The centre of each target pixel picks its source pixel.
        const int sy = sourceRect.Top + static_cast<int>((2LL * dy + 1) * sh / (2LL * dh));
        // Later rows may still fall inside the source when its rectangle starts above it, hence
        // continue rather than break.
        if (sy < 0 || sy >= from.Height())
            continue;
        const BYTE* sourceLine =
            sourcePixels + static_cast<size_t>(sy) * static_cast<size_t>(from.Width());
        BYTE* targetLine = target.ScanLine(ty);
        for (int dx = std::max(0, -destRect.Left); dx < dw; ++dx) {
            const int tx = destRect.Left + dx;
            if (tx >= target.Width())
                break;
            // Shrinking 4 columns to 2 picks offsets 1 and 3; stretching 2 to 4 picks 0, 0, 1, 1.
            // The 64-bit product avoids overflow.
            const int sx = sourceRect.Left + static_cast<int>((2LL * dx + 1) * sw / (2LL * dw));
            if (sx < 0 || sx >= from.Width())
                continue;
            targetLine[tx] = sourceLine[sx];
            changed = true;
        }
    }
    if (changed)
        target.Changed();
}
