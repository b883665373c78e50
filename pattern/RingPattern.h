// The ring pattern as plain arithmetic over rows of bytes: geometry, gamma table, quadrant rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace ringtide {

// Pixel values depend on where results are rounded: 32-bit floats where a
// value is stored, the x87 80-bit format for everything else.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the ring pattern needs long double with a 64-bit mantissa (x87 extended)");

using TGammaTable = std::array<std::uint8_t, 256>;

// The exponent for a gamma item index: 0.67, 1.0, 1.5, 2.2 for items 0..3,
// 1.0 for any other index (-1 is no item selected).
float GammaExponent(int itemIndex);

// Entry i = round(255 x (i / 255)^(1/g)), ties to even.
TGammaTable MakeGammaTable(float g);

struct TRingGeometry {
    int W = 0, H = 0;
    float cx = 0, cy = 0;  // centre, (W - 1) / 2 and (H - 1) / 2
    float R = 0;           // the larger of cx and cy: where the rings reach half a cycle per pixel
    float K = 0;           // pi x R / 2
    int nx = 0, ny = 0;    // last quadrant column and row
};

TRingGeometry RingGeometry(int width, int height);

// The distance of quadrant column or row n from the centre in units of R:
// n / R on an odd side, (n + 0.5) / R on an even one.
float RingCoordinate(int n, bool oddSide, float R);

// The intensity index at (xv, yv), 0..255: truncate(127.5 - 127.5 sin p) with
// p = (xv^2 + yv^2) K stored as a float, in 80-bit arithmetic throughout.
std::uint8_t RingIndexExact(float xv, float yv, float K);

// sin p for a float phase up to 4096.5 pi, by the fast path's double-precision
// reduction and series; its error bound is what the fast path's proof rests on.
double RingSineFast(float p);

enum class TRingMethod {
    Exact,  // every index by RingIndexExact
    Fast,   // the same indices, mostly in double precision (see RingIndexFast)
};

// Intensity indices of the quadrant, one row at a time outward from the
// middle row; each row holds columns 0..nx outward from the middle column.
class TRingQuadrant {
public:
    // With threads above 1 every row is computed at once, shared among that
    // many threads; otherwise each row when it is asked for.
    TRingQuadrant(const TRingGeometry& geometry, TRingMethod method, unsigned threads = 1);
    // Row j of 0..ny; rows must be asked for in order 0, 1, 2, ...
    std::span<const std::uint8_t> Row(int j);

private:
    // The columns of row j that no earlier row gives, and the first of them.
    int OwnColumns(int j) const;
    void ComputeOwn(int j);
    void CopyFromDiagonal(int j);
    TRingGeometry FGeometry;
    TRingMethod FMethod;
    std::vector<float> FXv, FYv;
    std::vector<std::uint8_t> FRows;  // (ny + 1) rows of nx + 1 indices
    int FNext = 0;
    bool FComputed = false;
};

using TRowAccess = std::function<std::uint8_t*(int row)>;

// Writes the whole W x H pattern through the gamma table, one pair of rows
// at a time from the middle outward: row(r) gives row r's W bytes, r = 0 at
// the top. afterRowPair runs once each pair is written. Without afterRowPair
// a large image's quadrant is computed on every core first.
void DrawRingPattern(const TRingGeometry& geometry, const TGammaTable& gammaTable, const TRowAccess& row,
                     const std::function<void()>& afterRowPair, TRingMethod method = TRingMethod::Fast);

}  // namespace ringtide
