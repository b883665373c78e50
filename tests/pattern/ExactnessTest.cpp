// The pattern's integer and double arithmetic against the x87 80-bit computation, and its images against their recorded hashes.
#include "pattern/ExtendedRounding.h"
#include "pattern/RingPattern.h"
#include "pattern/WideMultiply.h"
#include "tests/pattern/GoldenImages.h"
#include "tests/pattern/X87Oracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace ringtide {
namespace {

TEST(WideMultiply, KnownProducts) {
    constexpr std::uint64_t Max = ~std::uint64_t{0};
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, TUint128>> cases{
        {0, Max, {0, 0}},
        {1, Max, {0, Max}},
        {Max, Max, {Max - 1, 1}},
        {std::uint64_t{1} << 32, std::uint64_t{1} << 32, {1, 0}},
        {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
        {0xC90FDAA22168C235, 0xFFF000, {0xC90349, 0xA47746ABA8DCB000}},
    };
    for (const auto& [a, b, product] : cases) {
        EXPECT_EQ(Multiply(a, b), product) << std::hex << a << " x " << b;
        EXPECT_EQ(MultiplyPortable(a, b), product) << std::hex << a << " x " << b;
        EXPECT_EQ(MultiplyPortable(b, a), product) << std::hex << b << " x " << a;
    }
}

TEST(WideMultiply, PortableAsNative) {
    std::mt19937_64 random(27);
    for (int i = 0; i < 200000; ++i) {
        // Random widths too, so that small factors and carries across the halves both occur.
        const std::uint64_t a = random() >> (random() % 64), b = random() >> (random() % 64);
        ASSERT_EQ(MultiplyPortable(a, b), Multiply(a, b)) << std::hex << a << " x " << b;
    }
}

// The four tables checked in are what double exp and log give on this
// platform, as in 80-bit arithmetic (below).
TEST(GammaTables, AsComputedInDoublePrecision) {
    for (int item = 0; item < 4; ++item) {
        const float g = GammaExponent(item);
        const TGammaTable table = MakeGammaTable(g);
        for (int i = 0; i < 256; ++i) {
            float v = static_cast<float>(i / 255.0);
            if (v > 0) v = static_cast<float>(std::exp(std::log(static_cast<double>(v)) / static_cast<double>(g)));
            EXPECT_EQ(table[static_cast<std::size_t>(i)], std::nearbyint(255.0 * v)) << "gamma " << g << " entry " << i;
        }
    }
}

// The recorded hashes, read from the file beside this test.
std::map<std::tuple<int, int, int>, std::uint64_t> RecordedHashes() {
    std::ifstream file(RINGTIDE_GOLDEN_HASHES);
    std::map<std::tuple<int, int, int>, std::uint64_t> hashes;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int w = 0, h = 0, item = 0;
        std::uint64_t hash = 0;
        fields >> w >> h >> item >> std::hex >> hash;
        if (fields) hashes[{w, h, item}] = hash;
    }
    return hashes;
}

// Draws each image and compares its hash with the recorded one.
void ExpectRecordedHashes(const std::vector<TGoldenImage>& images) {
    const auto recorded = RecordedHashes();
    ASSERT_EQ(recorded.size(), GoldenImages().size()) << RINGTIDE_GOLDEN_HASHES << " does not list the images this test draws";
    std::vector<std::uint8_t> pixels;
    for (const TGoldenImage& image : images) {
        pixels.assign(static_cast<std::size_t>(image.W) * static_cast<std::size_t>(image.H), 0);
        DrawRingPattern(RingGeometry(image.W, image.H), MakeGammaTable(GammaExponent(image.GammaItem)),
                        [&](int r) { return pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(image.W); },
                        nullptr);
        const auto found = recorded.find({image.W, image.H, image.GammaItem});
        ASSERT_NE(found, recorded.end()) << image.W << " x " << image.H << " gamma item " << image.GammaItem << " is not recorded";
        EXPECT_EQ(ImageHash(image.W, image.H, pixels), found->second)
            << image.W << " x " << image.H << " gamma item " << image.GammaItem;
    }
}

// Every platform draws every recorded image with exactly the recorded bytes:
// the small squares each with one gamma item, which the emulated arm64 build
// runs too, and with the other three; the large and oblong images.
bool SmallSquare(const TGoldenImage& image) { return image.W == image.H && image.W <= 1024; }

std::vector<TGoldenImage> GoldenImagesWhere(bool (*wanted)(const TGoldenImage&)) {
    auto images = GoldenImages();
    std::erase_if(images, [&](const TGoldenImage& image) { return !wanted(image); });
    return images;
}

TEST(GoldenHashes, SmallSquaresWithOneGamma) {
    ExpectRecordedHashes(GoldenImagesWhere([](const TGoldenImage& image) { return SmallSquare(image) && image.GammaItem == image.W % 4; }));
}

TEST(GoldenHashes, SmallSquaresWithTheOtherGammas) {
    ExpectRecordedHashes(GoldenImagesWhere([](const TGoldenImage& image) { return SmallSquare(image) && image.GammaItem != image.W % 4; }));
}

TEST(GoldenHashes, LargeAndOblong) {
    ExpectRecordedHashes(GoldenImagesWhere([](const TGoldenImage& image) { return !SmallSquare(image); }));
}

#if RINGTIDE_X87_ORACLE

TEST(Exactness, GammaTablesAsIn80BitArithmetic) {
    for (int item = 0; item < 4; ++item)
        EXPECT_EQ(MakeGammaTable(GammaExponent(item)), x87::MakeGammaTable(GammaExponent(item))) << "gamma item " << item;
}

// The two roundings against the x87 unit's own: integers of every length to
// a 64-bit significand (with and without bits beyond them), and 64-bit
// values to floats, each with the dropped bits just below, at and just above
// half a unit, and zero, so that ties to even and their carries occur.
// The cases are built in a 128-bit integer, which 32-bit x86 has not; the
// roundings are integer code, the same on every processor.
#if defined(__SIZEOF_INT128__)
TEST(Exactness, RoundingsAsTheX87Does) {
    __extension__ using TWide = unsigned __int128;
    std::mt19937_64 random(64);
    const auto wide = [](TUint128 v) { return (static_cast<TWide>(v.Hi) << 64) | v.Lo; };
    for (int i = 0; i < 400000; ++i) {
        const int length = 1 + static_cast<int>(random() % 127);
        TWide v = ((static_cast<TWide>(random()) << 64) | random()) >> (128 - length);
        v |= static_cast<TWide>(1) << (length - 1);
        if (length > 65) {
            // The bits below the 64 kept: half a unit, then a variation of it.
            const int dropped = length - 64;
            const TWide half = static_cast<TWide>(1) << (dropped - 1);
            const TWide variations[] = {half, half - 1, half + 1, 0, (random() % 2) ? half : 2 * half - 1};
            v = (v >> dropped << dropped) | variations[i % 5];
        }
        const TUint128 value{static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
        ASSERT_EQ(wide(value), v);
        const extended::TExtended rounded = extended::Round64(value, -40, false);
        ASSERT_EQ(std::ldexp(static_cast<long double>(rounded.M), rounded.E), std::ldexp(static_cast<long double>(v), -40))
            << "length " << length << ", " << std::hex << value.Hi << " " << value.Lo;
        if (length > 64 && length < 128) {
            // Bits beyond v's last: v + 1/2, rounded once by the conversion.
            const extended::TExtended sticky = extended::Round64(value, 0, true);
            ASSERT_EQ(std::ldexp(static_cast<long double>(sticky.M), sticky.E), static_cast<long double>(2 * v + 1) / 2)
                << "length " << length << ", " << std::hex << value.Hi << " " << value.Lo << " and more";
        }
    }
    for (int i = 0; i < 400000; ++i) {
        constexpr std::uint64_t Half = std::uint64_t{1} << 39;
        const std::uint64_t variations[] = {Half, Half - 1, Half + 1, 0, (std::uint64_t{1} << 40) - 1};
        const std::uint64_t m = ((random() | (std::uint64_t{1} << 63)) >> 40 << 40) | variations[i % 5];
        const int e = static_cast<int>(random() % 120) - 100;
        ASSERT_EQ(extended::ToFloat({m, e}), static_cast<float>(std::ldexp(static_cast<long double>(m), e)))
            << std::hex << m << " x 2^" << std::dec << e;
    }
}
#endif

// K and every quadrant coordinate of every size the command line draws: R
// is that of the longer side, and the shorter side of an oblong image may
// have the other parity, so each R with both.
TEST(Exactness, KAndCoordinatesOfEverySize) {
    for (int side = 5; side <= 8192; ++side) {
        const TRingGeometry g = RingGeometry(side, side);
        ASSERT_EQ(g.K, x87::RingK(g.R)) << "size " << side;
        for (const bool oddSide : {true, false})
            for (int n = 0; n <= g.nx; ++n)
                ASSERT_EQ(RingCoordinate(n, oddSide, g.R), x87::RingCoordinate(n, oddSide, g.R))
                    << "R " << g.R << (oddSide ? " odd" : " even") << " side's coordinate " << n;
    }
}

// Phases of pixels of random sizes, and of random floats anywhere near the
// pattern's range, in both orders of x and y.
TEST(Exactness, PhasesOfRandomPoints) {
    std::mt19937 random(2027);
    std::uniform_int_distribution<int> sides(5, 8192);
    for (int i = 0; i < 2000000; ++i) {
        const int side = sides(random);
        const TRingGeometry g = RingGeometry(side, side);
        const float x = RingCoordinate(static_cast<int>(random() % static_cast<unsigned>(g.nx + 1)), side % 2 == 1, g.R);
        const float y = RingCoordinate(static_cast<int>(random() % static_cast<unsigned>(g.nx + 1)), side % 2 == 1, g.R);
        ASSERT_EQ(RingPhase(x, y, g.K), x87::RingPhase(x, y, g.K)) << "size " << side << " at " << x << ", " << y;
    }
    // Any float in [2^-30, 2) for the coordinates, and K up to 2^20.
    std::uniform_int_distribution<std::uint32_t> coordinates(std::bit_cast<std::uint32_t>(0x1p-30f), std::bit_cast<std::uint32_t>(2.0f));
    std::uniform_int_distribution<std::uint32_t> factors(std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(0x1p20f));
    for (int i = 0; i < 2000000; ++i) {
        const float x = std::bit_cast<float>(coordinates(random));
        const float y = std::bit_cast<float>(coordinates(random));
        const float k = std::bit_cast<float>(factors(random));
        ASSERT_EQ(RingPhase(x, y, k), x87::RingPhase(x, y, k)) << std::hexfloat << x << ", " << y << ", " << k;
        ASSERT_EQ(RingPhase(y, x, k), x87::RingPhase(y, x, k)) << std::hexfloat << y << ", " << x << ", " << k;
    }
    EXPECT_EQ(RingPhase(0.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_EQ(RingPhase(0.0f, 0.5f, 3.0f), 0.75f);
}

// Phases whose sum or product lies halfway between two 64-bit values, or
// whose 64-bit value lies halfway between two floats: consecutive factors K
// step the product's last bits through every pattern, ties among them, and y
// 9 or 20 octaves below x puts the sum's last bits past 64.
TEST(Exactness, PhasesAtRoundingTies) {
    for (const float x : {1.5f, 0.7853982f, 1.2345678f, 0.999999940f})
        for (const float y : {0.0f, 0.5f, x * 0x1p-9f, x * 0x1p-20f}) {
            float k = 1000.0f;
            for (int i = 0; i < 50000; ++i, k = std::nextafter(k, 2000.0f))
                ASSERT_EQ(RingPhase(x, y, k), x87::RingPhase(x, y, k)) << std::hexfloat << x << ", " << y << ", " << k;
        }
}

// Pixels where the phase rounded in double precision is another float than
// the 64-bit rounding gives: the integer emulation must get them right.
TEST(Exactness, PhasesThatDoublePrecisionRoundsOtherwise) {
    struct TPixel {
        int side, i, j;
    };
    // Every such pixel of the squares up to 8192, found by comparing each
    // pixel's double phase with the 80-bit one.
    const std::vector<TPixel> pixels{
        {3210, 1239, 1033}, {3664, 1804, 1710}, {4057, 1577, 40}, {4113, 1629, 323}, {4792, 1469, 21},
        {5405, 2342, 333}, {5416, 2259, 958}, {5421, 1979, 487}, {6072, 2342, 2171}, {6396, 2062, 1668},
        {6419, 2479, 2067}, {7296, 2476, 1854}, {7298, 2325, 1993}, {7327, 3609, 3421}, {7436, 1913, 102},
        {7588, 1461, 695}, {7632, 3627, 419}, {7748, 3500, 360}, {8042, 2615, 1031}, {8113, 1577, 40},
        {8113, 3154, 80},
    };
    for (const TPixel& px : pixels) {
        const TRingGeometry g = RingGeometry(px.side, px.side);
        const float x = RingCoordinate(px.i, px.side % 2 == 1, g.R), y = RingCoordinate(px.j, px.side % 2 == 1, g.R);
        const float expected = x87::RingPhase(x, y, g.K);
        EXPECT_NE(static_cast<float>((static_cast<double>(x) * x + static_cast<double>(y) * y) * g.K), expected)
            << "size " << px.side << " at " << px.i << ", " << px.j << ": double precision gets it right";
        EXPECT_EQ(RingPhase(x, y, g.K), expected) << "size " << px.side << " at " << px.i << ", " << px.j;
        EXPECT_EQ(RingIndexExact(x, y, g.K), x87::RingIndexOfPhase(expected));
    }
}

// The images the golden file records, computed in 80-bit arithmetic: the
// file holds that computation's hashes, not only the program's. Each size's
// indices are computed once, on every core, and go through each gamma table.
TEST(ExactnessExhaustive, GoldenHashesAsIn80BitArithmetic) {
    const auto recorded = RecordedHashes();
    const auto images = GoldenImages();
    // The images of one size follow each other: one worker takes them all.
    std::vector<std::size_t> firsts;
    for (std::size_t at = 0; at < images.size(); ++at)
        if (at == 0 || images[at].W != images[at - 1].W || images[at].H != images[at - 1].H) firsts.push_back(at);
    firsts.push_back(images.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> differing{0};
    auto work = [&] {
        for (std::size_t group; (group = next++) + 1 < firsts.size();) {
            const TGoldenImage& first = images[firsts[group]];
            const auto indices = x87::DrawImage(first.W, first.H, x87::MakeGammaTable(1.0f));
            for (std::size_t at = firsts[group]; at < firsts[group + 1]; ++at) {
                const TGoldenImage& image = images[at];
                const TGammaTable table = x87::MakeGammaTable(GammaExponent(image.GammaItem));
                std::vector<std::uint8_t> pixels(indices.size());
                std::transform(indices.begin(), indices.end(), pixels.begin(), [&](std::uint8_t i) { return table[i]; });
                const auto found = recorded.find({image.W, image.H, image.GammaItem});
                if (found == recorded.end() || ImageHash(image.W, image.H, pixels) != found->second) {
                    ADD_FAILURE() << image.W << " x " << image.H << " gamma item " << image.GammaItem;
                    ++differing;
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(differing, 0);
}

// The proof that the index of every phase of every image up to 8192 a side
// is the 80-bit one: every float from 2^-14 (below the smallest nonzero
// phase of any such image, pi / 32764) to 4096 pi, and 0.
TEST(ExactnessExhaustive, EveryFloatPhaseInRange) {
    const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-14f);
    const std::uint32_t last = std::bit_cast<std::uint32_t>(static_cast<float>(4096 * 3.14159265358979323846));
    EXPECT_EQ(RingIndexOfPhase(0.0f), x87::RingIndexOfPhase(0.0f));
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> differing{0};
    std::atomic<std::uint32_t> firstDiffering{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::uint64_t count = 0;
            for (std::uint32_t bits = first + t; bits <= last; bits += threads) {
                const float p = std::bit_cast<float>(bits);
                if (RingIndexOfPhase(p) != x87::RingIndexOfPhase(p) && count++ == 0) firstDiffering = bits;
            }
            differing += count;
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(differing, 0u) << "for instance at phase " << std::hexfloat << std::bit_cast<float>(firstDiffering.load());
}

#else

TEST(Exactness, ComparedWith80BitArithmeticOnX86Only) {
    GTEST_SKIP() << "the x87 80-bit computation these tests compare with exists on x86 only";
}

#endif

}  // namespace
}  // namespace ringtide
