// Ring pattern arithmetic: the extended-precision definition and a fast path that agrees with it.
#include "pattern/RingPattern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ringtide {

float GammaExponent(int itemIndex) {
    switch (itemIndex) {
        case 0: return 0.67f;
        case 2: return 1.5f;
        case 3: return 2.2f;
        default: return 1.0f;
    }
}

TGammaTable MakeGammaTable(float g) {
    TGammaTable table{};
    for (int i = 0; i < 256; ++i) {
        float v = static_cast<float>(static_cast<long double>(i) / 255.0L);
        if (v > 0) v = static_cast<float>(std::exp(std::log(static_cast<long double>(v)) / static_cast<long double>(g)));
        // Round to nearest, ties to even: the default rounding mode.
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::nearbyint(255.0L * static_cast<long double>(v)));
    }
    return table;
}

TRingGeometry RingGeometry(int width, int height) {
    TRingGeometry g;
    g.W = width;
    g.H = height;
    g.cx = static_cast<float>((static_cast<long double>(width) - 1) / 2);
    g.cy = static_cast<float>((static_cast<long double>(height) - 1) / 2);
    g.R = g.cx > g.cy ? g.cx : g.cy;
    constexpr long double Pi = 3.141592653589793238462643383279502884L;
    g.K = static_cast<float>(Pi * static_cast<long double>(g.R) / 2);
    g.nx = static_cast<int>(g.cx);
    g.ny = static_cast<int>(g.cy);
    return g;
}

float RingCoordinate(int n, bool oddSide, float R) {
    const long double numerator = oddSide ? static_cast<long double>(n) : static_cast<long double>(n) + 0.5L;
    return static_cast<float>(numerator / static_cast<long double>(R));
}

std::uint8_t RingIndexExact(float xv, float yv, float K) {
    const long double x = xv;
    const long double y = yv;
    const auto p = static_cast<float>((x * x + y * y) * static_cast<long double>(K));
    const long double t = 127.5L - 127.5L * std::sin(static_cast<long double>(p));
    // sin p never exceeds 1, so t is at least 0; truncation toward zero.
    return static_cast<std::uint8_t>(std::min(static_cast<int>(t), 255));
}

namespace {

// The fast path works in double precision and proves each result against
// the extended-precision definition; what it cannot prove (or a phase beyond
// 4096 pi) it hands to RingIndexExact.
//
// Phase: x^2 and y^2 of floats are exact in a double; the sum and the
// product with K are rounded twice, so the double q is within 2^-52
// (relative) of the exact value, and the 80-bit one within 2^-63. If q
// widened by 2^-48 either way still rounds to one float, both round to it.
//
// Sine: with n the integer nearest p / pi, r = p - n pi lies within pi/2 of
// 0 and sin p = (-1)^n sin r. pi is split as Pi1 + Pi2 with Pi1 carrying 41
// bits, so n Pi1 is exact for n <= 4096 (4096 is a power of two), p - n Pi1
// is exact (the two are within a factor 2), and r is within 5e-16 of its
// true value (n times the error of the extended pi, 1e-19, dominates).
// Every phase of an image up to 8192 pixels a side is in that range: p is at
// most (pi/2)(dx^2 + dy^2)/R <= pi R with R <= 4095.5, and the roundings of
// xv, yv, K and p add less than 1e-6 relative, so p / pi stays below 4095.6
// and n at most 4096.
//
// The Taylor series of sin r to r^21 is within 1.3e-18 of sin r for
// |r| <= 1.6, and evaluating it costs a few units in the last place: the
// double sine is within 1e-15 of the true one, and 127.5 - 127.5 sin p
// within 2e-13 of its true value. The 80-bit result is within 1e-16 of it.
// So when the double t lies more than Tolerance from every integer, both
// truncate alike.
constexpr double Tolerance = 1e-9;
constexpr double WidenDown = 1.0 - 0x1p-48;
constexpr double WidenUp = 1.0 + 0x1p-48;
constexpr double RoundingMagic = 0x1.8p52;  // adding and subtracting it rounds to an integer
constexpr long double PiExtended = 3.141592653589793238462643383279502884L;
constexpr double Pi1 = std::bit_cast<double>(std::bit_cast<std::uint64_t>(3.141592653589793) & ~std::uint64_t{0xFFF});
constexpr double Pi2 = static_cast<double>(PiExtended - static_cast<long double>(Pi1));
constexpr double InvPi = 0.3183098861837907;

// Reciprocal factorials 1/3!, 1/5!, ... 1/21!, with alternating signs.
constexpr double S3 = -1.0 / 6;
constexpr double S5 = 1.0 / 120;
constexpr double S7 = -1.0 / 5040;
constexpr double S9 = 1.0 / 362880;
constexpr double S11 = -1.0 / 39916800;
constexpr double S13 = 1.0 / 6227020800;
constexpr double S15 = -1.0 / 1307674368000;
constexpr double S17 = 1.0 / 355687428096000;
constexpr double S19 = -1.0 / 121645100408832000;
constexpr double S21 = 1.0 / 51090942171709440000.0;

inline double SinOfFloat(double p, bool& inRange) {
    const double shifted = p * InvPi + RoundingMagic;
    const double n = shifted - RoundingMagic;
    inRange = n <= 4096;
    const double r = (p - n * Pi1) - n * Pi2;
    const double z = r * r;
    const double poly =
        S3 + z * (S5 + z * (S7 + z * (S9 + z * (S11 + z * (S13 + z * (S15 + z * (S17 + z * (S19 + z * S21))))))));
    const double s = r + r * z * poly;
    // The lowest bit of the shifted value's mantissa is n's parity.
    const std::uint64_t odd = std::bit_cast<std::uint64_t>(shifted) & 1;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) ^ (odd << 63));
}

}  // namespace

double RingSineFast(float p) {
    bool inRange = false;
    return SinOfFloat(p, inRange);
}

namespace {

// Indices of count points (xv[i], yv); agrees with RingIndexExact for every input.
void RingIndicesFast(const float* xv, int count, float yv, float K, std::uint8_t* out) {
    const double yy = static_cast<double>(yv) * yv;
    const double k = K;
    for (int i = 0; i < count; ++i) {
        const double x = xv[i];
        const double q = (x * x + yy) * k;
        const auto p = static_cast<float>(q);
        const bool phaseSure = static_cast<float>(q * WidenDown) == p && static_cast<float>(q * WidenUp) == p;
        bool inRange = false;
        const double t = 127.5 - 127.5 * SinOfFloat(p, inRange);
        const int index = static_cast<int>(t);
        const double fraction = t - index;
        if (phaseSure && inRange && fraction > Tolerance && fraction < 1 - Tolerance)
            out[i] = static_cast<std::uint8_t>(index);
        else
            out[i] = RingIndexExact(xv[i], yv, K);
    }
}

}  // namespace

TRingQuadrant::TRingQuadrant(const TRingGeometry& geometry, TRingMethod method, unsigned threads)
    : FGeometry(geometry), FMethod(method) {
    const auto columns = static_cast<std::size_t>(geometry.nx + 1);
    const auto rows = static_cast<std::size_t>(geometry.ny + 1);
    FXv.resize(columns);
    FYv.resize(rows);
    for (int i = 0; i <= geometry.nx; ++i) FXv[static_cast<std::size_t>(i)] = RingCoordinate(i, geometry.W % 2 == 1, geometry.R);
    for (int j = 0; j <= geometry.ny; ++j) FYv[static_cast<std::size_t>(j)] = RingCoordinate(j, geometry.H % 2 == 1, geometry.R);
    FRows.resize(columns * rows);
    if (threads <= 1) return;
    // Rows dealt out in turn, so that the long rows and the short ones of the
    // diagonal's triangle spread evenly; the borrowed columns come after.
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([this, t, threads] {
            for (int j = static_cast<int>(t); j <= FGeometry.ny; j += static_cast<int>(threads)) ComputeOwn(j);
        });
    for (std::thread& w : workers) w.join();
    for (int j = 0; j <= FGeometry.ny; ++j) CopyFromDiagonal(j);
    FComputed = true;
}

int TRingQuadrant::OwnColumns(int j) const {
    // On a square the phase at (i, j) equals the one at (j, i): the columns
    // before the diagonal are those of earlier rows.
    if (FMethod == TRingMethod::Fast && FGeometry.W == FGeometry.H) return std::min(j, FGeometry.nx + 1);
    return 0;
}

void TRingQuadrant::ComputeOwn(int j) {
    const auto columns = static_cast<std::size_t>(FGeometry.nx + 1);
    std::uint8_t* out = FRows.data() + static_cast<std::size_t>(j) * columns;
    const float yv = FYv[static_cast<std::size_t>(j)];
    if (FMethod == TRingMethod::Exact) {
        for (std::size_t i = 0; i < columns; ++i) out[i] = RingIndexExact(FXv[i], yv, FGeometry.K);
        return;
    }
    const int first = OwnColumns(j);
    RingIndicesFast(FXv.data() + first, FGeometry.nx + 1 - first, yv, FGeometry.K, out + first);
}

void TRingQuadrant::CopyFromDiagonal(int j) {
    const auto columns = static_cast<std::size_t>(FGeometry.nx + 1);
    std::uint8_t* out = FRows.data() + static_cast<std::size_t>(j) * columns;
    const int borrowed = OwnColumns(j);
    for (int i = 0; i < borrowed; ++i) out[i] = FRows[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)];
}

std::span<const std::uint8_t> TRingQuadrant::Row(int j) {
    if (j != FNext || j > FGeometry.ny) throw std::out_of_range("quadrant rows are computed once each, in order");
    if (!FComputed) {
        CopyFromDiagonal(j);
        ComputeOwn(j);
    }
    ++FNext;
    const auto columns = static_cast<std::size_t>(FGeometry.nx + 1);
    return {FRows.data() + static_cast<std::size_t>(j) * columns, columns};
}

namespace {

// Below about 130,000 quadrant pixels (a 724 x 724 image) threads gain less
// than they cost to start.
constexpr std::int64_t ThreadedQuadrantPixels = std::int64_t{1} << 17;

unsigned ThreadsFor(const TRingGeometry& geometry) {
    const std::int64_t pixels = static_cast<std::int64_t>(geometry.nx + 1) * (geometry.ny + 1);
    if (pixels < ThreadedQuadrantPixels) return 1;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void DrawRingPattern(const TRingGeometry& geometry, const TGammaTable& gammaTable, const TRowAccess& row,
                     const std::function<void()>& afterRowPair, TRingMethod method) {
    const int W = geometry.W;
    const int H = geometry.H;
    // Progress reports need the rows one by one.
    TRingQuadrant quadrant(geometry, method, afterRowPair ? 1 : ThreadsFor(geometry));
    int y = geometry.ny;                          // upper of the middle rows, moving up
    int y2 = H % 2 == 1 ? geometry.ny : geometry.ny + 1;  // its mirror, moving down
    for (int j = 0; j <= geometry.ny; ++j) {
        std::uint8_t* line = row(y);
        const auto indices = quadrant.Row(j);
        // Right half from the middle column outward, and mirrored to the left.
        const std::size_t P = static_cast<std::size_t>(W / 2);
        const std::size_t Q = W % 2 == 1 ? P : P - 1;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint8_t value = gammaTable[indices[i]];
            line[P + i] = value;
            line[Q - i] = value;
        }
        if (y != y2) std::memcpy(row(y2), line, static_cast<std::size_t>(W));
        --y;
        ++y2;
        if (afterRowPair) afterRowPair();
    }
}

}  // namespace ringtide
