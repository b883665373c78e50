// Exact pixel values of the ring pattern and its gamma tables.
#include "pattern/RingPattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace ringtide {
namespace {

// Draws a square into a buffer filled with 0xEE, so that a pixel the drawing skips keeps that
// value and can be told from the same image drawn over another fill. The product size * size is
// taken in int, which holds for sides up to 46340.
std::vector<std::uint8_t> Draw(int size, int gammaIndex, TRingMethod method = TRingMethod::Fast) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size), 0xEE);
    DrawRingPattern(RingGeometry(size, size), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&, side = size](int row) { return pixels.data() + static_cast<std::ptrdiff_t>(row) * side; }, nullptr, method);
    return pixels;
}

// With this table a pixel equals its intensity index, so the image cases with gamma item 1 below
// show the indices themselves.
TEST(GammaTable, IdentityForGammaOne) {
    const TGammaTable table = MakeGammaTable(1.0f);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)], i) << "entry " << i;
}

struct GammaEntries {
    int itemIndex;
    std::vector<std::pair<int, int>> entries;  // (index, value)
};

TEST(GammaTable, KnownEntries) {
    const std::vector<GammaEntries> cases{
        {0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {128, 91}, {252, 251}, {253, 252}, {254, 254}, {255, 255}}},
        {2, {{0, 0}, {1, 6}, {64, 101}, {128, 161}, {252, 253}, {253, 254}, {254, 254}, {255, 255}}},
        {3, {{0, 0}, {1, 21}, {2, 28}, {3, 34}, {4, 39}, {128, 186}, {252, 254}, {253, 254}, {254, 255}, {255, 255}}},
    };
    for (const auto& c : cases) {
        const TGammaTable table = MakeGammaTable(GammaExponent(c.itemIndex));
        for (const auto& [index, value] : c.entries)
            EXPECT_EQ(table[static_cast<std::size_t>(index)], value) << "item " << c.itemIndex << " entry " << index;
    }
}

// Indices 0 to 3 have their own exponents; one below or above that range falls back to 1, so an
// unknown item draws with the identity table instead of failing.
TEST(GammaTable, ExponentPerItemIndex) {
    const std::vector<std::pair<int, float>> cases{{0, 0.67f}, {1, 1.0f},   {2, 1.5f}, {3, 2.2f},
                                                   {-1, 1.0f}, {-5, 1.0f},  {4, 1.0f}, {1000, 1.0f}};
    // The expected values are float literals because the comparison is exact: 0.67 as a double is
    // a different number from 0.67f.
    for (const auto& [index, g] : cases) EXPECT_EQ(GammaExponent(index), g) << "item " << index;
    EXPECT_EQ(MakeGammaTable(GammaExponent(-1)), MakeGammaTable(1.0f));
}

// The centre is (side - 1) / 2, and nx is that value truncated, the last column index of the
// quadrant and not its width. Side 1024 gives 511.5 and nx 511, so 512 columns; side 5 gives 2 and
// nx 2, so 3 columns with the middle one included.
TEST(RingGeometry, CentreRadiusAndQuadrant) {
    const TRingGeometry odd = RingGeometry(5, 5);
    EXPECT_EQ(odd.cx, 2.0f);
    EXPECT_EQ(odd.R, 2.0f);
    // K is pi R / 2, so a radius of 2 leaves pi itself and shows the rounding to float.
    EXPECT_EQ(odd.K, 3.14159274101257324f);  // pi rounded to a float
    EXPECT_EQ(odd.nx, 2);
    const TRingGeometry even = RingGeometry(1024, 1024);
    EXPECT_EQ(even.R, 511.5f);
    EXPECT_EQ(even.nx, 511);
    EXPECT_EQ(even.ny, 511);
}

struct PatternCase {
    int size;
    int gammaIndex;
    std::vector<int> pixels;  // top row first
};

TEST(RingPattern, SmallImagesPixelForPixel) {
    const std::vector<PatternCase> cases{
        {5, 1, {127, 217, 127, 217, 127, 217, 0, 37, 0, 217, 127, 37, 127, 37, 127,
                217, 0, 37, 0, 217, 127, 217, 127, 217, 127}},
        // Same indices through the 2.2 table: 127 -> 186, 217 -> 237, 37 -> 106, 0 -> 0.
        {5, 3, {186, 237, 186, 237, 186, 237, 0, 106, 0, 237, 186, 106, 186, 106, 186,
                237, 0, 106, 0, 237, 186, 237, 186, 237, 186}},
        {6, 1, {0,   230, 230, 230, 230, 0,   230, 88, 0,  0,  88, 230, 230, 0,  88, 88, 0,  230,
                230, 0,   88,  88,  0,   230, 230, 88, 0,  0,  88, 230, 0,   230, 230, 230, 230, 0}},
        // The middle of each edge: sin p is -1 + 7.1e-17, index 254, not 255.
        {7, 2, {160, 100, 243, 254, 243, 100, 160, 100, 243, 100, 42,  100, 243, 100, 243, 100, 42,
                100, 42,  100, 243, 254, 42,  100, 160, 100, 42,  254, 243, 100, 42,  100, 42,  100,
                243, 100, 243, 100, 42,  100, 243, 100, 160, 100, 243, 254, 243, 100, 160}},
    };
    for (const auto& c : cases)
        for (TRingMethod method : {TRingMethod::Exact, TRingMethod::Fast}) {
            // Both methods are held to the listed values, since comparing them only with each
            // other would miss an error they share.
            const auto pixels = Draw(c.size, c.gammaIndex, method);
            // The sizes must agree before the loop, which uses one index for both vectors.
            ASSERT_EQ(pixels.size(), c.pixels.size());
            for (std::size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(pixels[i], c.pixels[i]) << "size " << c.size << " gamma " << c.gammaIndex << " row "
                                                  << i / static_cast<std::size_t>(c.size) << " column "
                                                  << i % static_cast<std::size_t>(c.size)
                                                  << (method == TRingMethod::Exact ? " exact" : " fast");
        }
}

TEST(RingPattern, EveryPixelWrittenAndFourfoldSymmetric) {
    for (int size : {5, 6, 7, 8, 17, 64, 255, 256, 301}) {
        const auto pixels = Draw(size, 3);
        auto at = [&](int r, int c) { return pixels[static_cast<std::size_t>(r * size + c)]; };
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                ASSERT_EQ(at(r, c), at(r, size - 1 - c)) << "size " << size << " at " << r << "," << c;
                ASSERT_EQ(at(r, c), at(size - 1 - r, c)) << "size " << size << " at " << r << "," << c;
                // Symmetry about the diagonal holds because the image is square: both axes then
                // have the same coordinates, and x^2 + y^2 does not depend on their order.
                ASSERT_EQ(at(r, c), at(c, r)) << "size " << size << " at " << r << "," << c;
            }
        // Drawn over another fill, the image must come out the same.
        std::vector<std::uint8_t> other(pixels.size(), 0x11);
        // Exponent 2.2 is the one item 3 stands for, so this table matches the one Draw used. One
        // fill alone could not prove the point, as 0xEE might be a proper pixel value; a skipped
        // pixel is 0xEE in one image and 0x11 in the other.
        DrawRingPattern(RingGeometry(size, size), MakeGammaTable(2.2f),
                        [&](int row) { return other.data() + static_cast<std::ptrdiff_t>(row) * size; }, nullptr);
        EXPECT_EQ(other, pixels) << "size " << size << ": a pixel was left unwritten";
    }
}

// A row and its mirror image count as one call, and the middle row of an odd side counts alone: 5
// rows make two pairs and a middle row, 3 calls, and 1023 rows make 512.
TEST(RingPattern, CallsBackOncePerRowPair) {
    for (const auto& [size, pairs] : std::vector<std::pair<int, int>>{{5, 3}, {6, 3}, {1024, 512}, {1023, 512}}) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size));
        int calls = 0;
        DrawRingPattern(RingGeometry(size, size), MakeGammaTable(1.0f),
                        [&, side = size](int row) { return pixels.data() + static_cast<std::ptrdiff_t>(row) * side; }, [&] { ++calls; });
        EXPECT_EQ(calls, pairs) << "size " << size;
    }
}

TEST(RingPattern, IndexNeverBelowZeroNearSineOne) {
    // Where sin p rounds to 1 the index is 0, never wrapped to 255.
    const TRingGeometry g = RingGeometry(1024, 1024);
    TRingQuadrant quadrant(g, TRingMethod::Exact);
    int zeros = 0;
    // Rows are taken from 0 upwards without a gap, because the quadrant hands them out only in
    // order.
    for (int j = 0; j <= g.ny; ++j)
        for (std::uint8_t k : quadrant.Row(j)) zeros += k == 0 ? 1 : 0;
    // An index is an unsigned byte, so a value just below 0 would turn into 255; finding zeros
    // shows that the peaks of the sine are reached and come out as 0.
    EXPECT_GT(zeros, 0);
    EXPECT_EQ(RingIndexExact(0.0f, 0.0f, g.K), 127);  // sin 0 = 0: 127.5 truncated
}

}  // namespace
}  // namespace ringtide
