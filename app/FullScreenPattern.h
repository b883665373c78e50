// TFullScreenPattern: the full-screen pattern's intensity indices, kept from its last draw so that another gamma costs one table lookup per pixel.
#pragma once

#include "pattern/RingPattern.h"

#include <cstdint>
#include <vector>

namespace ringtide {

// The ring pattern of a screen's size, drawn once as intensity indices
// (0..254, before any gamma table); each gamma then maps them through its
// table. The pixels are those DrawRingPattern writes with that table, since
// it too writes each pixel as the table's entry for its index.
class TFullScreenPattern {
public:
    // Computes the indices of a w x h pattern, on every core; nothing when
    // they are of that size already.
    void Draw(int width, int height);
    // Writes the pattern through a gamma table: row(r) gives row r's Width()
    // bytes, r = 0 at the top.
    void Paint(const TGammaTable& gammaTable, const TRowAccess& row) const;
    // Forgets the indices (their memory too).
    void Clear();

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

private:
    std::vector<std::uint8_t> FIndices;  // Height rows of Width indices, top row first
    int FWidth = 0, FHeight = 0;
};

}  // namespace ringtide
