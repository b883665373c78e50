// The fast pattern path gives the same bytes as the exact definition, and its sine keeps its error bound.
#include "pattern/RingPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ringtide {
namespace {

// sin p in extended precision, whatever the library's own reduction of large
// arguments (mingw's sinl is the x87 unit's fsin, whose pi has 66 bits): p -
// n pi taken in extended precision with pi in pieces of 32, 32 and 64 bits,
// n times the first two exact for n below 2^21.
long double ReferenceSine(float p) {
    constexpr long double PiA = 0xC90FDAA2p-30L, PiB = 0x85A308D3p-64L, PiC = 0x98CC51701B839A25p-131L;
    const long double n = std::nearbyint(static_cast<long double>(p) / (PiA + PiB));
    const long double r = ((static_cast<long double>(p) - n * PiA) - n * PiB) - n * PiC;
    return std::fmod(n, 2.0L) == 0 ? std::sin(r) : -std::sin(r);
}

// The error bound the exact path's proof assumes for its sine (1e-15), checked
// over phases spread across the whole range the pattern reaches (p <= pi R
// for R up to 4095.5, the largest the command line draws), each against the
// extended-precision sine; and beyond, up to 2^21 pi, where pi is taken in
// three pieces.
TEST(FastPath, SineWithinItsErrorBound) {
    struct TRange {
        float from, to, step;  // a step above 1 is a factor
    };
    for (const TRange& range : {TRange{0.0f, 12869.0f, 0.0137f}, TRange{12869.0f, 6.58e6f, 1.0000137f}}) {
        double worst = 0;
        for (float p = range.from; p < range.to; p = std::nextafter(range.step > 1 ? p * range.step : p + range.step, 1e7f)) {
            const long double exact = ReferenceSine(p);
            worst = std::max(worst, static_cast<double>(std::fabs(static_cast<long double>(RingSineFast(p)) - exact)));
        }
        EXPECT_LT(worst, 1e-15) << "phases from " << range.from << " to " << range.to;
    }
}

// True when both methods give the same indices for every quadrant row.
::testing::AssertionResult SameQuadrants(int w, int h) {
    const TRingGeometry g = RingGeometry(w, h);
    TRingQuadrant exact(g, TRingMethod::Exact);
    TRingQuadrant fast(g, TRingMethod::Fast);
    for (int j = 0; j <= g.ny; ++j) {
        const auto a = exact.Row(j);
        const auto b = fast.Row(j);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
            return ::testing::AssertionFailure() << w << " x " << h << " differs in row " << j;
    }
    return ::testing::AssertionSuccess();
}

// Every size the program draws: the quadrant's intensity indices agree
// everywhere. The gamma table then maps equal indices to equal bytes on both
// paths, so this covers every gamma; the full images are compared per gamma
// at a few sizes besides.
TEST(FastPathExhaustive, SameIndicesAsTheDefinitionForEverySize) {
    for (int size = 5; size <= 1024; ++size) ASSERT_TRUE(SameQuadrants(size, size));
}

TEST(FastPath, SameImagesForEveryGamma) {
    for (int size : {5, 6, 7, 255, 256, 1023, 1024})
        for (int gamma : {-1, 0, 1, 2, 3}) {
            std::vector<std::uint8_t> a(static_cast<std::size_t>(size * size)), b(a.size());
            const auto table = MakeGammaTable(GammaExponent(gamma));
            DrawRingPattern(RingGeometry(size, size), table, [&](int r) { return a.data() + r * size; }, nullptr, TRingMethod::Exact);
            DrawRingPattern(RingGeometry(size, size), table, [&](int r) { return b.data() + r * size; }, nullptr, TRingMethod::Fast);
            ASSERT_EQ(a, b) << "size " << size << " gamma item " << gamma;
        }
}

TEST(FastPath, RectangularImagesNeedNoDiagonal) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{9, 5}, {5, 9}, {64, 37}, {1920, 1080}, {1080, 1920}, {3840, 2160}})
        EXPECT_TRUE(SameQuadrants(w, h));
}

// Large images compute their quadrant on several threads: the same indices
// as row by row, on a square (with the diagonal's borrowed columns) and not.
TEST(FastPath, ThreadedQuadrantIsTheSameAsRowByRow) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2048, 2048}, {2049, 2049}, {3000, 2001}}) {
        const TRingGeometry g = RingGeometry(w, h);
        TRingQuadrant single(g, TRingMethod::Fast, 1);
        TRingQuadrant threaded(g, TRingMethod::Fast, 3);
        for (int j = 0; j <= g.ny; ++j) {
            const auto a = single.Row(j);
            const auto b = threaded.Row(j);
            ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << w << " x " << h << " row " << j;
        }
    }
}

TEST(FastPath, RowsOnlyInOrder) {
    TRingQuadrant quadrant(RingGeometry(8, 8), TRingMethod::Fast);
    EXPECT_THROW(quadrant.Row(1), std::out_of_range);
    quadrant.Row(0);
    EXPECT_THROW(quadrant.Row(0), std::out_of_range);
}

}  // namespace
}  // namespace ringtide
