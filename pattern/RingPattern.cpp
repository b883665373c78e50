// Ring pattern arithmetic: the exact definition in integer and double arithmetic, and a fast path that agrees with it.
#include "pattern/RingPattern.h"

#include "pattern/ExtendedRounding.h"
#include "pattern/GammaTables.h"
#include "pattern/WideMultiply.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

// Double expressions must be evaluated in double, not in a wider format (the
// x87 unit of 32-bit x86 without SSE2 would): the sine's error bound and the
// phase's proof count its roundings.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double (build 32-bit x86 with -msse2 -mfpmath=sse)");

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
    for (int item = 0; item < 4; ++item)
        if (g == GammaExponent(item)) return GammaTables[static_cast<std::size_t>(item)];
    TGammaTable table{};
    for (int i = 0; i < 256; ++i) {
        float v = static_cast<float>(i / 255.0);
        if (v > 0) v = static_cast<float>(std::exp(std::log(static_cast<double>(v)) / static_cast<double>(g)));
        // 255 v is exact in a double; round to nearest, ties to even (the default rounding mode).
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::nearbyint(255.0 * static_cast<double>(v)));
    }
    return table;
}

using namespace extended;

namespace {

// pi rounded to a 64-bit significand: 0xC90FDAA22168C235 x 2^-62.
constexpr std::uint64_t Pi64 = 0xC90FDAA22168C235;
constexpr int Pi64Exponent = -62;

}  // namespace

TRingGeometry RingGeometry(int width, int height) {
    TRingGeometry g;
    g.W = width;
    g.H = height;
    // (W - 1) / 2 is exact in a double: one rounding, to float.
    g.cx = static_cast<float>((static_cast<double>(width) - 1) / 2);
    g.cy = static_cast<float>((static_cast<double>(height) - 1) / 2);
    g.R = g.cx > g.cy ? g.cx : g.cy;
    const TFloatParts r = Parts(g.R);
    TExtended k = Round64(Multiply(Pi64, r.M), Pi64Exponent + r.E, false);
    k.E -= 1;  // halving is exact
    g.K = ToFloat(k);
    g.nx = static_cast<int>(g.cx);
    g.ny = static_cast<int>(g.cy);
    return g;
}

float RingCoordinate(int n, bool oddSide, float R) {
    // n or n + 0.5 as a / 2^-ea, divided by R = M x 2^E.
    const std::uint64_t a = oddSide ? static_cast<std::uint64_t>(n) : 2 * static_cast<std::uint64_t>(n) + 1;
    const int ea = oddSide ? 0 : -1;
    const TFloatParts r = Parts(R);
    if (a == 0 || r.M == 0) return 0.0f;
    // a / M by long division: the integer part (below 2^10), then 96 bits of
    // fraction, 32 at a time; with a / M at least 2^-24 that is over 64
    // significant bits, and the remainder says whether more follow.
    const std::uint64_t b = r.M;
    const std::uint64_t whole = a / b;
    std::uint64_t rest = a % b;
    std::uint64_t words[3];
    for (std::uint64_t& w : words) {
        w = (rest << 32) / b;
        rest = (rest << 32) % b;
    }
    const TUint128 quotient{(whole << 32) | words[0], (words[1] << 32) | words[2]};
    return ToFloat(Round64(quotient, ea - r.E - 96, rest != 0));
}

float RingPhase(float xv, float yv, float K) {
    TFloatParts x = Parts(xv), y = Parts(yv);
    const TFloatParts k = Parts(K);
    // The squares have at most 48 bits: exact. The larger one goes first.
    if (y.M != 0 && (x.M == 0 || y.E > x.E)) std::swap(x, y);
    if (x.M == 0 || k.M == 0) return 0.0f;
    const std::uint64_t xx = std::uint64_t{x.M} * x.M;
    const std::uint64_t yy = std::uint64_t{y.M} * y.M;
    TUint128 sum{0, xx};
    int e = 2 * x.E;
    const int apart = 2 * (x.E - y.E);
    // Further apart than 79 bits, y^2 lies below half a unit in the last
    // place of the 64-bit sum (x^2 has 47 or 48 bits) and cannot change it;
    // closer, the exact sum fits in 127 bits.
    if (y.M != 0 && apart <= 79) {
        sum = Add(ShiftLeft(sum, apart), TUint128{0, yy});
        e = 2 * y.E;
    }
    const TExtended s = Round64(sum, e, false);
    return ToFloat(Round64(Multiply(s.M, k.M), s.E + k.E, false));
}

namespace {

// The phase in double precision: x^2 and y^2 of floats are exact in a
// double; the sum and the product with K are rounded twice, so the double q
// is within 2^-52 (relative) of the exact value, and the 64-bit one within
// 2^-63. If q widened by 2^-48 either way still rounds to one float, both
// round to it; otherwise RingPhase decides.
//
// Sine: with n the integer nearest p / pi, r = p - n pi lies within pi/2 of
// 0 and sin p = (-1)^n sin r. pi is split as Pi1 + Pi2 (the 64-bit pi) with
// Pi1 carrying 41 bits, so n Pi1 is exact for n <= 4096 (4096 is a power of
// two), p - n Pi1 is exact (the two are within a factor 2), and r is within
// 5e-16 of its true value (n times the error of the 64-bit pi, 1e-19,
// dominates). Every phase of an image up to 8192 pixels a side is in that
// range: p is at most (pi/2)(dx^2 + dy^2)/R <= pi R with R <= 4095.5, and
// the roundings of xv, yv, K and p add less than 1e-6 relative, so p / pi
// stays below 4095.6 and n at most 4096. Larger phases take pi in three
// pieces of 31, 31 and 53 bits, exact products up to n = 2^21.
//
// The Taylor series of sin r to r^21 is within 1.3e-18 of sin r for
// |r| <= 1.6, and evaluating it costs a few units in the last place: the
// double sine is within 1e-15 of the true one, and t = 127.5 - 127.5 sin p
// within 2e-13 of its true value. So where t lies more than that from every
// integer its truncation is the exact one. Where it does not, t is near 0
// (sin p near 1) or near 255 (sin p near -1) for every float phase up to
// 4096.5 pi (the exhaustive test): truncating toward zero gives 0 for a t
// just below 0, and 254 is the largest index, since sin p > -1.
constexpr double WidenDown = 1.0 - 0x1p-48;
constexpr double WidenUp = 1.0 + 0x1p-48;
constexpr double RoundingMagic = 0x1.8p52;  // adding and subtracting it rounds to an integer
constexpr double Pi1 = 0x1.921FB54442p1;     // the 64-bit pi's first 41 bits
constexpr double Pi2 = 0x1.A308D4p-40;       // and the rest of it
constexpr double PiA = 0x1.921FB544p1;       // pi's first 31 bits
constexpr double PiB = 0x1.0B4611A4p-33;     // the next 31
constexpr double PiC = 0x1.13198A2E03707p-64;
constexpr double InvPi = 0.3183098861837907;
constexpr int LargestIndex = 254;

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

inline double SinOfFloat(double p) {
    const double shifted = p * InvPi + RoundingMagic;
    const double n = shifted - RoundingMagic;
    const double r = n <= 4096 ? (p - n * Pi1) - n * Pi2 : ((p - n * PiA) - n * PiB) - n * PiC;
    const double z = r * r;
    const double poly =
        S3 + z * (S5 + z * (S7 + z * (S9 + z * (S11 + z * (S13 + z * (S15 + z * (S17 + z * (S19 + z * S21))))))));
    const double s = r + r * z * poly;
    // The lowest bit of the shifted value's mantissa is n's parity.
    const std::uint64_t odd = std::bit_cast<std::uint64_t>(shifted) & 1;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) ^ (odd << 63));
}

inline std::uint8_t IndexOfPhase(float p) {
    const double t = 127.5 - 127.5 * SinOfFloat(p);
    return static_cast<std::uint8_t>(std::min(static_cast<int>(t), LargestIndex));
}

}  // namespace

double RingSineFast(float p) { return SinOfFloat(p); }

std::uint8_t RingIndexOfPhase(float p) { return IndexOfPhase(p); }

std::uint8_t RingIndexExact(float xv, float yv, float K) { return IndexOfPhase(RingPhase(xv, yv, K)); }

namespace {

// Indices of count points (xv[i], yv); the same as RingIndexExact for every input.
void RingIndicesFast(const float* xv, int count, float yv, float K, std::uint8_t* out) {
    const double yy = static_cast<double>(yv) * yv;
    const double k = K;
    for (int i = 0; i < count; ++i) {
        const double x = xv[i];
        const double q = (x * x + yy) * k;
        float p = static_cast<float>(q);
        if (static_cast<float>(q * WidenDown) != p || static_cast<float>(q * WidenUp) != p) [[unlikely]]
            p = RingPhase(xv[i], yv, K);
        out[i] = IndexOfPhase(p);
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
