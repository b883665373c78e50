// TExtBitmap saving and the grey palette.
#include "imaging/BMPExtImage.h"

#include <algorithm>
#include <array>

namespace ringtide {

void TExtBitmap::SaveToFile(const std::string& fileName) {
    if (PixelFormat() == TPixelFormat::pf24bit) SetPalette(nullptr);
    TBitmap::SaveToFile(fileName);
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
