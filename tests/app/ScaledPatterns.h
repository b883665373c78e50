// Scaled copies of the pattern as the window's analysis tests open them: halved by a box or by point sampling.
#pragma once

#include "imaging/GreyImageFiles.h"
#include "pattern/RingPattern.h"
#include "platform/Streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ringtide::testing {

enum class THalving { Box, Point };

// The side x side pattern at a gamma item, halved (2 x 2 averaged, or every
// other pixel kept), written as an 8-bit grey PNG with the text given (the
// original's description, as a scaler keeps it).
inline void WriteHalvedPattern(const std::string& path, int side, int gammaIndex, const std::string& text = {},
                               THalving halving = THalving::Box) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(side * side));
    DrawRingPattern(RingGeometry(side, side), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return src.data() + static_cast<std::ptrdiff_t>(r) * side; }, nullptr);
    const int half = side / 2;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(half * half));
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x) {
            auto at = [&](int i, int j) { return src[static_cast<std::size_t>((2 * y + j) * side + 2 * x + i)]; };
            out[static_cast<std::size_t>(y * half + x)] =
                halving == THalving::Box ? static_cast<std::uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4) : at(0, 0);
        }
    TSaveFileStream stream(path, {.SyncToDisk = false});
    WritePng(stream, half, half, [&](int r) { return out.data() + static_cast<std::ptrdiff_t>(r) * half; }, text);
    stream.Commit();
}

}  // namespace ringtide::testing
