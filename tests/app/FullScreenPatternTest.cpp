// TFullScreenPattern: another gamma mapped through the kept indices gives the pixels a whole draw with that gamma gives.
#include "app/FullScreenPattern.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ringtide {
namespace {

std::vector<std::uint8_t> Drawn(int w, int h, int gammaItem) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaItem)),
                    [&](int r) { return bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w); }, nullptr);
    return bytes;
}

std::vector<std::uint8_t> Painted(const TFullScreenPattern& pattern, int gammaItem) {
    const int w = pattern.Width();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(pattern.Height()), 0xAA);
    pattern.Paint(MakeGammaTable(GammaExponent(gammaItem)),
                  [&](int r) { return bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w); });
    return bytes;
}

// Every gamma item, and none (-1, drawn as 1.0), in an order that goes back
// and forth, on odd, even, wide and tall screens: each time the pixels of a
// whole draw with that gamma.
TEST(FullScreenPattern, EachGammaMappedFromTheKeptIndicesIsExact) {
    struct TSize {
        int W, H;
    };
    for (const TSize size : {TSize{5, 5}, TSize{8, 6}, TSize{7, 12}, TSize{320, 180}, TSize{1366, 768}}) {
        SCOPED_TRACE(std::to_string(size.W) + " x " + std::to_string(size.H));
        TFullScreenPattern pattern;
        pattern.Draw(size.W, size.H);
        ASSERT_EQ(pattern.Width(), size.W);
        ASSERT_EQ(pattern.Height(), size.H);
        for (const int gamma : {2, 0, 3, 1, -1, 2, 3})
            EXPECT_EQ(Painted(pattern, gamma), Drawn(size.W, size.H, gamma)) << "gamma item " << gamma;
    }
}

// Another size computes the indices anew; nothing is kept once cleared.
TEST(FullScreenPattern, AnotherSizeIsDrawnAnewAndClearForgets) {
    TFullScreenPattern pattern;
    pattern.Draw(64, 48);
    pattern.Draw(48, 64);
    EXPECT_EQ(pattern.Width(), 48);
    EXPECT_EQ(pattern.Height(), 64);
    EXPECT_EQ(Painted(pattern, 3), Drawn(48, 64, 3));
    pattern.Clear();
    EXPECT_EQ(pattern.Width(), 0);
    EXPECT_EQ(pattern.Height(), 0);
    EXPECT_TRUE(Painted(pattern, 3).empty());
    pattern.Draw(0, 10);
    EXPECT_EQ(pattern.Width(), 0);
}

}  // namespace
}  // namespace ringtide
