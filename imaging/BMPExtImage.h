// The picture bitmap: TExtBitmap and the grey palette it is shown and saved with.
#pragma once

#include "platform/Graphics.h"

#include <string>

namespace ringtide {

class TExtBitmap : public TBitmap {
public:
    // A 24-bit bitmap is written without a colour table.
    void SaveToFile(const std::string& fileName) override;
};

// Gives an 8-bit bitmap the 256-level grey ramp (entry i = red, green and
// blue i), so that each pixel byte is its grey level. Leaves alone a bitmap
// that is not 8-bit, has no palette or already has the ramp.
void SetGreyPalette(TBitmap& bitmap);

}  // namespace ringtide
