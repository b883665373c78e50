// Palettes, the bitmap's storage and its BMP writing, and the picture.
#include "platform/Graphics.h"

#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ringtide {

std::unique_ptr<TLogicalPalette> CreatePalette(const TLogPalette& description) {
    const auto n = description.palPalEntry.size();
    if (description.palVersion != 0x300 || n == 0 || n > 256) return nullptr;
    return std::make_unique<TLogicalPalette>(description.palPalEntry);
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, TPaletteEntry* entries) {
    if (palette == nullptr || entries == nullptr) return 0;
    const auto all = palette->Entries();
    if (start >= all.size()) return 0;
    const auto n = static_cast<unsigned>(std::min<std::size_t>(count, all.size() - start));
    std::copy_n(all.begin() + start, n, entries);
    return n;
}

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TSaveFileStream stream(fileName);
    SaveToStream(stream);
    stream.Commit();
}

std::unique_ptr<TLogicalPalette> TBitmap::HalftonePalette() {
    // A 6 x 6 x 6 colour cube followed by a run of greys that skips the
    // cube's own, as display drivers hand out for 8-bit surfaces.
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51), 0});
    for (int i = 1; entries.size() < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * 6);
        entries.push_back({grey, grey, grey, 0});
    }
    return std::make_unique<TLogicalPalette>(std::move(entries));
}

namespace {

// Each side at most 65535 and at most 2^28 pixels: beyond that no sane image lies.
constexpr std::int64_t MaxSide = 65535;
constexpr std::int64_t MaxPixels = std::int64_t{1} << 28;

std::int64_t StrideFor(int width, int bitsPerPixel) {
    return (static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

}  // namespace

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width > MaxSide || height > MaxSide || static_cast<std::int64_t>(width) * height > MaxPixels)
        throw EInvalidGraphicOperation("Bitmap dimensions are too large");
    const int bpp = format == TPixelFormat::pf8bit ? 8 : 24;
    const std::int64_t stride = StrideFor(width, bpp);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height), 0);
    if (format == FPixelFormat && !FPixels.empty() && !pixels.empty()) {
        // Keep the overlapping top-left part of the old image.
        const std::int64_t rowBytes = std::min(stride, FStride);
        for (int r = 0; r < std::min(height, FHeight); ++r)
            std::memcpy(pixels.data() + r * stride, FPixels.data() + r * FStride, static_cast<std::size_t>(rowBytes));
    }
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
    FStride = stride;
    FPixelFormat = format;
}

void TBitmap::SetSize(int width, int height) {
    if (width == FWidth && height == FHeight) return;
    Allocate(width, height, FPixelFormat);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FPixelFormat) return;
    Allocate(FWidth, FHeight, format);
    if (format == TPixelFormat::pf8bit && !FPalette) FPalette = HalftonePalette();
    Changed();
}

void TBitmap::SetPalette(std::unique_ptr<TLogicalPalette> palette) {
    FPalette = std::move(palette);
    Changed();
}

std::uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
    return FPixels.data() + static_cast<std::int64_t>(row) * FStride;
}

const std::uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

namespace {

class TLittleEndianWriter {
public:
    void U16(std::uint32_t v) { Bytes(v, 2); }
    void U32(std::uint32_t v) { Bytes(v, 4); }
    void I32(std::int32_t v) { Bytes(static_cast<std::uint32_t>(v), 4); }
    std::vector<std::uint8_t> Data;

private:
    void Bytes(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) Data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

}  // namespace

void TBitmap::SaveToStream(TStream& stream) {
    // The standard uncompressed layout: 14-byte file header, 40-byte info
    // header, colour table as (blue, green, red, 0), rows bottom row first.
    std::vector<TPaletteEntry> table;
    if (FPalette) {
        const auto entries = FPalette->Entries();
        table.assign(entries.begin(), entries.end());
    } else if (FPixelFormat == TPixelFormat::pf8bit) {
        const auto halftone = HalftonePalette();
        table.assign(halftone->Entries().begin(), halftone->Entries().end());
    }
    const std::int64_t tableBytes = 4 * static_cast<std::int64_t>(table.size());
    const std::int64_t imageBytes = FStride * FHeight;
    const std::int64_t offset = 14 + 40 + tableBytes;

    TLittleEndianWriter w;
    w.U16(0x4D42);
    w.U32(static_cast<std::uint32_t>(offset + imageBytes));
    w.U16(0);
    w.U16(0);
    w.U32(static_cast<std::uint32_t>(offset));
    w.U32(40);
    w.I32(FWidth);
    w.I32(FHeight);
    w.U16(1);
    w.U16(static_cast<std::uint32_t>(BitsPerPixel()));
    w.U32(0);
    w.U32(static_cast<std::uint32_t>(imageBytes));
    w.I32(0);
    w.I32(0);
    w.U32(static_cast<std::uint32_t>(table.size()));
    w.U32(0);
    for (const TPaletteEntry& e : table) {
        w.Data.push_back(e.peBlue);
        w.Data.push_back(e.peGreen);
        w.Data.push_back(e.peRed);
        w.Data.push_back(0);
    }
    stream.WriteBuffer(w.Data.data(), static_cast<std::int64_t>(w.Data.size()));
    for (int r = FHeight - 1; r >= 0; --r) stream.WriteBuffer(ScanLine(r), FStride);
}

void TBitmap::LoadFromStream(TStream&) {
    throw EInvalidGraphic("Reading bitmaps is not supported yet");
}

TPicture::~TPicture() {
    // The graphic must not call back into a picture that is going.
    if (FGraphic) FGraphic->OnChange = nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    if (FGraphic) FGraphic->OnChange = nullptr;
    FGraphic = std::move(graphic);
    if (FGraphic) FGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

TBitmap* TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get())) return bitmap;
    SetGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace ringtide
