// The pattern computed in x87 80-bit arithmetic throughout: the computation the program's integer and double arithmetic must equal, for tests on x86.
#pragma once

#include "pattern/RingPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
#define RINGTIDE_X87_ORACLE 1
#else
#define RINGTIDE_X87_ORACLE 0
#endif

#if RINGTIDE_X87_ORACLE
namespace ringtide::x87 {

constexpr long double Pi = 3.141592653589793238462643383279502884L;

inline TGammaTable MakeGammaTable(float g) {
    TGammaTable table{};
    for (int i = 0; i < 256; ++i) {
        float v = static_cast<float>(static_cast<long double>(i) / 255.0L);
        if (v > 0) v = static_cast<float>(std::exp(std::log(static_cast<long double>(v)) / static_cast<long double>(g)));
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::nearbyint(255.0L * static_cast<long double>(v)));
    }
    return table;
}

inline float RingK(float R) { return static_cast<float>(Pi * static_cast<long double>(R) / 2); }

inline float RingCoordinate(int n, bool oddSide, float R) {
    const long double numerator = oddSide ? static_cast<long double>(n) : static_cast<long double>(n) + 0.5L;
    return static_cast<float>(numerator / static_cast<long double>(R));
}

inline float RingPhase(float xv, float yv, float K) {
    const long double x = xv;
    const long double y = yv;
    return static_cast<float>((x * x + y * y) * static_cast<long double>(K));
}

inline std::uint8_t RingIndexOfPhase(float p) {
    const long double t = 127.5L - 127.5L * std::sin(static_cast<long double>(p));
    // sin p never exceeds 1, so t is at least 0; truncation toward zero.
    return static_cast<std::uint8_t>(std::min(static_cast<int>(t), 255));
}

// The whole W x H image through the gamma table, rows top first. Each index
// is computed once for the quadrant; on a square the phase at (i, j) is the
// one at (j, i), as x^2 + y^2 = y^2 + x^2 exactly.
inline std::vector<std::uint8_t> DrawImage(int W, int H, const TGammaTable& table) {
    const float cx = static_cast<float>((static_cast<long double>(W) - 1) / 2);
    const float cy = static_cast<float>((static_cast<long double>(H) - 1) / 2);
    const float R = std::max(cx, cy);
    const float K = RingK(R);
    const int nx = static_cast<int>(cx), ny = static_cast<int>(cy);
    std::vector<float> xv(static_cast<std::size_t>(nx + 1)), yv(static_cast<std::size_t>(ny + 1));
    for (int i = 0; i <= nx; ++i) xv[static_cast<std::size_t>(i)] = RingCoordinate(i, W % 2 == 1, R);
    for (int j = 0; j <= ny; ++j) yv[static_cast<std::size_t>(j)] = RingCoordinate(j, H % 2 == 1, R);
    const auto columns = static_cast<std::size_t>(nx + 1);
    std::vector<std::uint8_t> quadrant(columns * static_cast<std::size_t>(ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const auto at = static_cast<std::size_t>(j) * columns + static_cast<std::size_t>(i);
            if (W == H && i < j)
                quadrant[at] = quadrant[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)];
            else
                quadrant[at] = RingIndexOfPhase(RingPhase(xv[static_cast<std::size_t>(i)], yv[static_cast<std::size_t>(j)], K));
        }
    // Quadrant column i lies i to the right of the middle column (or of the
    // right one of the two middle columns), mirrored to the left.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    for (int r = 0; r < H; ++r) {
        const int j = r <= ny ? ny - r : r - (H % 2 == 1 ? ny : ny + 1);
        for (int c = 0; c < W; ++c) {
            const int i = c < W / 2 ? (W % 2 == 1 ? W / 2 - c : W / 2 - 1 - c) : c - W / 2;
            image[static_cast<std::size_t>(r) * static_cast<std::size_t>(W) + static_cast<std::size_t>(c)] =
                table[quadrant[static_cast<std::size_t>(j) * columns + static_cast<std::size_t>(i)]];
        }
    }
    return image;
}

}  // namespace ringtide::x87
#endif
