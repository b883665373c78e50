// TExtBitmap saving and the grey palette.
#include "imaging/BMPExtImage.h"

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

constexpr std::int64_t HeadersSize = 14 + 40;
constexpr std::int64_t FullTableEnd = HeadersSize + 4 * 256;

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void TExtBitmap::LoadFromStream(TStream& stream) {
    if (stream.Position() != 0 || stream.Size() <= HeadersSize) {
        TBitmap::LoadFromStream(stream);
        return;
    }
    std::array<std::uint8_t, HeadersSize> headers{};
    stream.ReadBuffer(headers.data(), HeadersSize);
    const bool isBitmap = headers[0] == 'B' && headers[1] == 'M';
    const std::uint32_t planes = headers[26] | headers[27] << 8;
    const std::uint32_t bitCount = headers[28] | headers[29] << 8;
    const auto width = static_cast<std::int32_t>(Le32(&headers[18]));
    const auto height = static_cast<std::int32_t>(Le32(&headers[22]));
    const std::uint32_t imageSize = Le32(&headers[34]);
    const std::uint32_t coloursUsed = Le32(&headers[46]);
    const std::uint32_t coloursImportant = Le32(&headers[50]);

    if (isBitmap && (coloursUsed == 200 || coloursUsed == 224) && coloursImportant == coloursUsed) {
        // Only the first n entries of a 256-entry table are in use: hand on
        // the headers, those n entries, and the pixels after the full table.
        if (stream.Size() < FullTableEnd) throw EInvalidGraphic("Bitmap colour table is cut short");
        const std::int64_t used = 4 * static_cast<std::int64_t>(coloursUsed);
        TMemoryStream copy;
        stream.SetPosition(0);
        copy.CopyFrom(stream, HeadersSize + used);
        stream.SetPosition(FullTableEnd);
        if (stream.Remaining() > 0) copy.CopyFrom(stream, stream.Remaining());
        copy.SetPosition(0);
        TBitmap::LoadFromStream(copy);
        return;
    }

    if (isBitmap && planes == 1 && bitCount == 8 && width == 2080) {
        // The rows' size, in 64 bits and for top-down files too: a product
        // that does not fit the field is refused, not wrapped.
        const std::int64_t product = static_cast<std::int64_t>(width) * std::abs(static_cast<std::int64_t>(height));
        if (product > UINT32_MAX) throw EInvalidGraphic("Bitmap height " + std::to_string(height) + " is out of range");
        if (imageSize != static_cast<std::uint32_t>(product)) {
            PutLe32(&headers[34], static_cast<std::uint32_t>(product));
            TMemoryStream copy;
            copy.WriteBuffer(headers.data(), HeadersSize);
            if (stream.Remaining() > 0) copy.CopyFrom(stream, stream.Remaining());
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
