#pragma once
// Indexed pictures and the surface that draws on them. A picture is 8 bits a pixel into a
// 256-entry colour table; drawing copies pixel indices, so pictures that share one table can be
// drawn into one another without any colour change.
#include <wavemix/platform/base/Types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0; // exclusive
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TRGBQuad {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};

using TColorTable = std::array<TRGBQuad, 256>;

class TBitmap;

// Draws on one bitmap; every change calls the bitmap's change handler, so whatever shows the
// bitmap can repaint.
class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}

    // Copies every pixel of `source` so that its top-left lands at (x, y); what falls outside
    // this surface is dropped.
    void Draw(int x, int y, const TBitmap& source);
    // Scales the `sourceRect` part of `source` into `destRect` of this surface, nearest
    // neighbour on the indices. Parts of either rectangle outside their bitmap are dropped; an
    // empty rectangle draws nothing.
    void CopyRect(const TRect& destRect, const TCanvas& source, const TRect& sourceRect);

    TBitmap& Bitmap() const { return FBitmap; }

private:
    TBitmap& FBitmap;
};

class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    // Resizes to `width` x `height` pixels of index 0.
    void SetSize(int width, int height);

    const TColorTable& ColorTable() const { return FColors; }
    void SetColorTable(const TColorTable& colors);

    // Row `y` counted from the top, Width() indices.
    BYTE* ScanLine(int y) {
        return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
    }
    const BYTE* ScanLine(int y) const {
        return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
    }
    BYTE Pixel(int x, int y) const { return ScanLine(y)[x]; }

    // Reads a BMP file image (file header included) of 8 bits a pixel, uncompressed,
    // bottom-up or top-down. Raises Exception for anything else or a truncated image, leaving
    // the bitmap as it was.
    void LoadFromBmp(const void* data, std::size_t size);

    TCanvas& Canvas() { return FCanvas; }
    const TCanvas& Canvas() const { return FCanvas; }

    // Called after every change of pixels, size or colours.
    std::function<void()> OnChange;
    void Changed();

private:
    int FWidth = 0;
    int FHeight = 0;
    TColorTable FColors{};
    std::vector<BYTE> FPixels;
    TCanvas FCanvas;
};
