// The ring pattern as plain arithmetic over rows of bytes: geometry, gamma table, quadrant rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace ringtide {

// The pattern's definition, in three layers, on any processor whose double is
// IEEE binary64:
//
// 1. Where a value is stored it is a 32-bit float; everything between is
//    rounded to nearest-even with a 64-bit significand (the x87 extended
//    format's rounding), emulated exactly with integers: the coordinates
//    RN24(RN64(n / R)) or RN24(RN64((n + 0.5) / R)), K = RN24(RN64(pi x R) / 2)
//    with pi rounded to 64 bits, and the phase p = RN24(RN64(RN64(x^2 + y^2) K)).
//    Double arithmetic decides the phase wherever that is provably the same.
// 2. The index is truncate(127.5 - 127.5 sin p) for the exact sine, computed in
//    double precision with an error below 2e-13, which decides every phase
//    whose t is more than that from an integer.
// 3. Where t is that close to an integer, two end rules: near 0 the index is
//    0 (sin p < 1) and near 255 it is 254 (sin p > -1). No float phase up to
//    4096.5 pi comes that close to the integers 1..254.
//
// This equals the computation in x87 80-bit arithmetic throughout for every
// image up to 8192 a side; tests/pattern/ExactnessTest.cpp proves it against
// that computation (for every float phase in range, every size's K and
// coordinates), and tests/pattern/golden-hashes.txt holds the hashes of its
// images, which every platform's tests check.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "the ring pattern needs IEEE binary64 double");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "the ring pattern needs IEEE binary32 float");

using TGammaTable = std::array<std::uint8_t, 256>;

// The exponent for a gamma item index: 0.67, 1.0, 1.5, 2.2 for items 0..3,
// 1.0 for any other index (-1 is no item selected).
float GammaExponent(int itemIndex);

// Entry i = round(255 x (i / 255)^(1/g)), ties to even, with i / 255 and the
// power stored as floats. The four exponents GammaExponent gives come from
// tables checked in (equal to that computation in 80-bit and in double
// precision); any other exponent is computed in double precision.
TGammaTable MakeGammaTable(float g);

struct TRingGeometry {
    int W = 0, H = 0;
    float cx = 0, cy = 0;  // centre, (W - 1) / 2 and (H - 1) / 2
    float R = 0;           // the larger of cx and cy: where the rings reach half a cycle per pixel
    float K = 0;           // pi x R / 2, rounded as the definition above says
    int nx = 0, ny = 0;    // last quadrant column and row
};

TRingGeometry RingGeometry(int width, int height);

// The distance of quadrant column or row n from the centre in units of R:
// n / R on an odd side, (n + 0.5) / R on an even one.
float RingCoordinate(int n, bool oddSide, float R);

// The phase p = RN24(RN64(RN64(xv^2 + yv^2) K)), by integer arithmetic.
float RingPhase(float xv, float yv, float K);

// The intensity index of a phase, 0..254: truncate(127.5 - 127.5 sin p) with
// the two end rules.
std::uint8_t RingIndexOfPhase(float p);

// The intensity index at (xv, yv): RingIndexOfPhase(RingPhase(xv, yv, K)).
std::uint8_t RingIndexExact(float xv, float yv, float K);

// sin p in double precision, within 1e-15 of the exact sine for phases up to
// 2^21 pi; its error bound is what layer 2 above rests on.
double RingSineFast(float p);

enum class TRingMethod {
    Exact,  // every index by RingIndexExact, every phase by integer arithmetic
    Fast,   // the same indices, the phase in double precision where that decides it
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
