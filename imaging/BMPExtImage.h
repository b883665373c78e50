// The picture bitmap: TExtBitmap and the grey palette it is shown and saved with.
#pragma once

#include "platform/Graphics.h"

#include <string>

namespace ringtide {

// The picture class for ".bmp" files once this unit is loaded: TBitmap and
// everything derived from it leave the picture's tables, TExtBitmap takes
// "BMP" ("Windows bitmap"), and no class is left for the bitmap clipboard
// format.
class TExtBitmap : public TBitmap {
public:
    // A 24-bit bitmap is written without a colour table.
    void SaveToFile(const std::string& fileName) override;

    // Repairs two kinds of 8-bit file before the normal read: a colour table
    // stored with 256 entries of which "colours used" (200 or 224, equal to
    // "colours important") are in use, and, 2080 pixels wide, an image-size
    // field other than width x height. A stream not at its start, or of 54
    // bytes or less, is read as it is.
    void LoadFromStream(TStream& stream) override;

    static TGraphicClass ClassInfo();
};

// Gives an 8-bit bitmap the 256-level grey ramp (entry i = red, green and
// blue i), so that each pixel byte is its grey level. Leaves alone a bitmap
// that is not 8-bit, has no palette or already has the ramp.
void SetGreyPalette(TBitmap& bitmap);

}  // namespace ringtide
