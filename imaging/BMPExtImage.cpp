// TExtBitmap saving and the grey palette.
#include "imaging/BMPExtImage.h"

#include "platform/BitmapHeaders.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ringtide {

void TExtBitmap::SaveToFile(const std::string& fileName) {
    if (PixelFormat() == TPixelFormat::pf24bit) SetPalette(nullptr);
    TBitmap::SaveToFile(fileName);
}

TGraphicClass TExtBitmap::ClassInfo() {
    static const TGraphicClassInfo info{"TExtBitmap", TBitmap::ClassInfo(),
                                        +[]() -> std::unique_ptr<TGraphic> { return std::make_unique<TExtBitmap>(); }};
    return &info;
}

namespace {

// The unit's start: once per process, before the program's window exists.
struct TUnitRegistration {
    TUnitRegistration() {
        TPicture::UnregisterGraphicClass(TBitmap::ClassInfo());
        TPicture::RegisterFileFormat("BMP", "Windows bitmap", TExtBitmap::ClassInfo());
    }
} UnitRegistration;

constexpr std::int64_t FullTableEnd = BitmapHeadersSize + 4 * 256;

}  // namespace

void TExtBitmap::LoadFromStream(TStream& stream) {
    if (stream.Position() != 0 || stream.Size() <= BitmapHeadersSize) {
        TBitmap::LoadFromStream(stream);
        return;
    }
    TBitmapHeaderBytes bytes{};
    stream.ReadBuffer(bytes.data(), BitmapHeadersSize);
    const TBitmapHeaders h(bytes);

    if (h.IsBitmap && (h.ColoursUsed == 200 || h.ColoursUsed == 224) && h.ColoursImportant == h.ColoursUsed) {
        // Only the first n entries of a 256-entry table are in use: hand on
        // the headers, those n entries, and the pixels after the full table.
        if (stream.Size() < FullTableEnd) throw EInvalidGraphic("Bitmap colour table is cut short");
        const std::int64_t used = 4 * static_cast<std::int64_t>(h.ColoursUsed);
        TMemoryStream copy;
        stream.SetPosition(0);
        copy.CopyFrom(stream, BitmapHeadersSize + used);
        stream.SetPosition(FullTableEnd);
        copy.CopyFrom(stream, stream.Remaining());
        copy.SetPosition(0);
        TBitmap::LoadFromStream(copy);
        return;
    }

    if (h.IsBitmap && h.Planes == 1 && h.BitCount == 8 && h.Width == 2080) {
        // The rows' size, in 64 bits and for top-down files too: a product
        // that does not fit the field is refused, not wrapped.
        const std::int64_t product = static_cast<std::int64_t>(h.Width) * std::abs(static_cast<std::int64_t>(h.Height));
        if (product > UINT32_MAX) throw EInvalidGraphic("Bitmap height " + std::to_string(h.Height) + " is out of range");
        if (h.ImageSize != static_cast<std::uint32_t>(product)) {
            PutLe32(bytes, biImageSize, static_cast<std::uint32_t>(product));
            TMemoryStream copy;
            copy.WriteBuffer(bytes.data(), BitmapHeadersSize);
            copy.CopyFrom(stream, stream.Remaining());
            copy.SetPosition(0);
            TBitmap::LoadFromStream(copy);
            return;
        }
    }

    stream.SetPosition(0);
    TBitmap::LoadFromStream(stream);
}

void SetGreyPalette(TBitmap& bitmap) {
    if (bitmap.PixelFormat() != TPixelFormat::pf8bit) return;
    HPALETTE current = bitmap.Palette();
    if (current == nullptr) return;
    std::array<TPaletteEntry, 256> entries{};
    if (GetPaletteEntries(current, 0, 256, entries.data()) == 0) return;

    TLogPalette grey;
    grey.palVersion = 0x300;
    grey.palPalEntry.resize(256);
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        grey.palPalEntry[static_cast<std::size_t>(i)] = {level, level, level, 0};
    }
    if (std::equal(entries.begin(), entries.end(), grey.palPalEntry.begin())) return;

    bitmap.SetPalette(CreatePalette(grey));
    bitmap.Modified();
}

}  // namespace ringtide
