// TFullScreenPattern: the indices drawn through the identity table, and each gamma's table applied to them.
#include "app/FullScreenPattern.h"

#include <cstddef>
#include <numeric>

namespace ringtide {

void TFullScreenPattern::Draw(int width, int height) {
    if (width == FWidth && height == FHeight && !FIndices.empty()) return;
    Clear();
    if (width <= 0 || height <= 0) return;
    FIndices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Through the identity table the pattern's bytes are its indices.
    TGammaTable identity{};
    std::iota(identity.begin(), identity.end(), std::uint8_t{0});
    std::uint8_t* indices = FIndices.data();
    const auto stride = static_cast<std::size_t>(width);
    DrawRingPattern(RingGeometry(width, height), identity,
                    [indices, stride](int r) { return indices + static_cast<std::size_t>(r) * stride; }, nullptr);
    FWidth = width;
    FHeight = height;
}

void TFullScreenPattern::Paint(const TGammaTable& gammaTable, const TRowAccess& row) const {
    const auto stride = static_cast<std::size_t>(FWidth);
    for (int r = 0; r < FHeight; ++r) {
        const std::uint8_t* from = FIndices.data() + static_cast<std::size_t>(r) * stride;
        std::uint8_t* to = row(r);
        for (std::size_t c = 0; c < stride; ++c) to[c] = gammaTable[from[c]];
    }
}

void TFullScreenPattern::Clear() {
    FIndices = {};
    FWidth = FHeight = 0;
}

}  // namespace ringtide
