// The pattern found in real images: its gamma told from the image, inside frames, crops and changed
// levels; and what is not the pattern refused.
#include "analysis/Placement.h"
#include "tests/analysis/TestScalers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace ringtide {
namespace {

using namespace scalers;

TEST(RingAnalysis, RefusesWhatIsNotThePattern) {
    const int w = 256, h = 256;
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(w * h), 128), noise(grey.size()), picture(grey.size());
    std::uint32_t seed = 12345;
    for (auto& v : noise) v = static_cast<std::uint16_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint16_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 23.0));
    for (const auto* image : {&grey, &noise, &picture}) {
        EXPECT_THROW(Analyse(*image, w, h, 255, 1.0f, std::nullopt), ENotRingPattern);
        EXPECT_THROW(Analyse(*image, w, h, 255, 1.0f, std::make_pair(512, 512)), ENotRingPattern);
    }
}

// The pattern's gamma is told from the image; one given that the image
// contradicts is named, and its misfit not taken for a change of levels.
TEST(PatternGamma, IsToldFromTheImageAndAWrongOneIsNamed) {
    for (int item = 0; item < 4; ++item) {
        const auto src = Pattern(768, 768, item);
        const TTaps t = Box(768, 2);
        const auto scaled = Scale(src, 768, 768, t, t, GammaExponent(item), false, 255);
        const TRingAnalysis a = AnalyseUnknownGamma(scaled, 384, 384);
        EXPECT_EQ(a.GammaFrom, "detected");
        EXPECT_FLOAT_EQ(a.Gamma, GammaExponent(item)) << item;
        EXPECT_EQ(a.Channels.front().Verdict, item == 1 ? "linear" : "gamma") << item;
        // Every other table: the figures follow it, but no working space is
        // told through a table the image contradicts.
        for (int given = 0; given < 4; ++given) {
            if (given == item) continue;
            const TRingAnalysis wrong = Analyse(scaled, 384, 384, 255, GammaExponent(given), std::nullopt);
            ASSERT_TRUE(wrong.GammaFits.has_value()) << item << " given " << given;
            EXPECT_EQ(*wrong.GammaFits, GammaText(GammaExponent(item)));
            EXPECT_FALSE(wrong.Levels.Changed);
            EXPECT_EQ(wrong.Channels.front().Verdict, "withheld") << item << " given " << given;
            EXPECT_FALSE(wrong.Channels.front().WorkingGamma.has_value());
            EXPECT_EQ(wrong.VerdictWithheld, "the image fits gamma " + GammaText(GammaExponent(item)) + ", not the given " +
                                                 GammaText(GammaExponent(given)));
        }
    }
}

// The same scaled pattern in a frame, in a canvas, cropped or with video
// levels gives the plain image's figures and places it.
TEST(PatternInAFrame, GivesThePlainImagesFigures) {
    const auto src = Pattern(1024, 1024, 3);
    const TTaps t = Box(1024, 2);
    const auto half = Scale(src, 1024, 1024, t, t, 2.2, false, 255);
    const std::vector<std::uint16_t> whole(src.begin(), src.end());
    auto video = half;
    for (auto& v : video) v = static_cast<std::uint16_t>(std::lround(16 + v * 219.0 / 255));
    const TRingAnalysis plain = AnalyseUnknownGamma(half, 512, 512);
    struct TCase {
        const char* Name;
        std::vector<std::uint16_t> Image;
        int W, H;
        std::optional<std::pair<int, int>> Source;
        double Scale, Left, Top;
        bool Framed, Cropped, Levels;
    };
    const TCase cases[] = {
        {"letterbox", Place(half, 512, 512, 640, 512, 64, 0, 0), 640, 512, {}, 0.5, 64, 0, true, false, false},
        {"grey canvas", Place(half, 512, 512, 600, 600, 30, 57, 128), 600, 600, {}, 0.5, 30, 57, true, false, false},
        {"screenshot", Place(whole, 1024, 1024, 1920, 1080, 300, 20, 200), 1920, 1080, {}, 1.0, 300, 20, true, false, false},
        {"overscan", Place(half, 512, 512, 482, 482, -15, -15, 0), 482, 482, std::pair{1024, 1024}, 0.5, -15, -15, false, true, false},
        {"video levels", video, 512, 512, {}, 0.5, 0, 0, false, false, true},
    };
    for (const TCase& c : cases) {
        const TRingAnalysis a = AnalyseUnknownGamma(c.Image, c.W, c.H, c.Source);
        EXPECT_EQ(a.SourceWidth, 1024) << c.Name;
        EXPECT_NEAR(a.ScaleX, c.Scale, 0.005 * c.Scale) << c.Name;
        EXPECT_NEAR(a.PatternLeft, c.Left, 0.5) << c.Name;
        EXPECT_NEAR(a.PatternTop, c.Top, 0.5) << c.Name;
        EXPECT_EQ(a.Framed, c.Framed) << c.Name;
        EXPECT_EQ(a.Cropped, c.Cropped) << c.Name;
        EXPECT_EQ(a.Levels.Changed, c.Levels) << c.Name;
        if (c.Levels) {
            EXPECT_NEAR(a.Levels.Black, 16, 1.5);
            EXPECT_NEAR(a.Levels.White, 235, 1.5);
        }
        if (c.Scale != 0.5) continue;
        const TChannelAnalysis &r = a.Channels.front(), &p = plain.Channels.front();
        for (double f : {0.1, 0.2, 0.3, 0.4}) {
            const auto x = ResponseAt(r.Horizontal, f, r.MaxStep), y = ResponseAt(p.Horizontal, f, p.MaxStep);
            ASSERT_TRUE(x && y) << c.Name << " at " << f;
            EXPECT_NEAR(*x, *y, 0.01) << c.Name << " at " << f;
        }
        EXPECT_EQ(r.Verdict, "gamma") << c.Name;
    }
}


// Rings of another law, and a source size the rings contradict, are refused.
TEST(RingAnalysis, RefusesRingsOfAnotherLawAndAContradictedSource) {
    const int w = 512, h = 512;
    auto rings = [&](double (*phase)(double)) {
        std::vector<std::uint16_t> v(static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[static_cast<std::size_t>(y * w + x)] =
                    static_cast<std::uint16_t>(std::lround(127.5 - 127.5 * std::sin(phase(std::hypot(x - 255.5, y - 255.5)))));
        return v;
    };
    for (auto* law : {+[](double r) { return 0.02 * std::pow(r, 1.5); }, +[](double r) { return 2e-6 * r * r * r; },
                      +[](double r) { return 0.5 * r; }})
        EXPECT_THROW(Analyse(rings(law), w, h, 255, 1.0f, std::nullopt), ENotRingPattern);
    const auto src = Pattern(1024, 1024, 1);
    const TTaps t = Box(1024, 2);
    EXPECT_THROW(Analyse(Scale(src, 1024, 1024, t, t, 1.0, false), 512, 512, 65535, 1.0f, std::make_pair(512, 512)), ENotRingPattern);
}

// Part of the pattern given the whole pattern's size: the ring law gives the
// scale whatever part is shown, and the copy is placed as cropped. Without
// a size, the pattern's own values unscaled tell a crop from the whole of a
// smaller pattern enlarged.
TEST(RingAnalysis, MeasuresACropGivenTheWholePatternsSize) {
    const auto src = Pattern(512, 512, 3);
    auto cut = [](const std::vector<std::uint8_t>& image, int width, int x0, int y0, int x1, int y1) {
        std::vector<std::uint8_t> part;
        for (int y = y0; y < y1; ++y) part.insert(part.end(), image.begin() + y * width + x0, image.begin() + y * width + x1);
        return part;
    };
    const auto centred = cut(src, 512, 56, 106, 456, 406);
    const auto half = Scale(centred, 400, 300, Box(400, 2), Box(300, 2), 2.2, false, 255);
    const auto whole = Scale(src, 512, 512, Box(512, 2), Box(512, 2), 2.2, false, 255);
    std::vector<std::uint16_t> corner;
    for (int y = 100; y < 256; ++y) corner.insert(corner.end(), whole.begin() + y * 256 + 100, whole.begin() + y * 256 + 256);
    const auto unscaled = cut(src, 512, 80, 80, 432, 432);
    const std::vector<std::uint16_t> unscaledSamples(unscaled.begin(), unscaled.end());
    const struct {
        const char* Name;
        const std::vector<std::uint16_t>& Image;
        int W, H;
        std::optional<std::pair<int, int>> Source;
        double Scale, Left, Top;
    } cases[] = {
        {"centred crop, halved", half, 200, 150, std::pair{512, 512}, 0.5, -28, -53},
        {"unscaled crop", unscaledSamples, 352, 352, std::pair{512, 512}, 1.0, -80, -80},
        {"unscaled crop, no size", unscaledSamples, 352, 352, std::nullopt, 1.0, -80, -80},
    };
    for (const auto& c : cases) {
        const TRingAnalysis a = Analyse(c.Image, c.W, c.H, 255, 2.2f, c.Source);
        EXPECT_TRUE(a.ScaleUnknown.empty()) << c.Name;
        EXPECT_NEAR(a.ScaleX, c.Scale, 0.005 * c.Scale) << c.Name;
        EXPECT_NEAR(a.ScaleY, c.Scale, 0.005 * c.Scale) << c.Name;
        EXPECT_NEAR(a.PatternLeft, c.Left, 0.5) << c.Name;
        EXPECT_NEAR(a.PatternTop, c.Top, 0.5) << c.Name;
        EXPECT_TRUE(a.Cropped) << c.Name;
        EXPECT_EQ(std::max(a.SourceWidth, a.SourceHeight), 512) << c.Name;
    }
    // A corner whose centre lies within the middle's reach is refused, not
    // placed: the rings' mirror symmetry there is no clearer than at the
    // false centres of aliased rings, and a point-sampled halving of a small
    // pattern, whose centre is at the middle, must keep its own.
    EXPECT_THROW(Analyse(corner, 156, 156, 255, 2.2f, std::pair{512, 512}), ENotRingPattern);
    const auto small = Pattern(256, 256, 3);
    const auto sampled = Scale(small, 256, 256, Nearest(256, 128), Nearest(256, 128), 2.2, false, 255);
    EXPECT_NEAR(Analyse(sampled, 128, 128, 255, 2.2f, std::nullopt).ScaleX, 0.5, 0.0025);
    // Enlarged, the crop of pixels that are no longer the pattern's own is
    // named for what it may be, not taken for a whole pattern silently.
    const auto enlarged = Scale(unscaled, 352, 352, Bilinear(352, 440), Bilinear(352, 440), 2.2, false, 255);
    const TRingAnalysis a = Analyse(enlarged, 440, 440, 255, 2.2f, std::nullopt);
    EXPECT_TRUE(a.CroppedOrEnlarged);
    // Pixels repeated hold the pattern's values, a whole smaller pattern's,
    // on every other pixel: that is no unscaled crop.
    const auto repeated = Scale(small, 256, 256, Nearest(256, 512), Nearest(256, 512), 2.2, false, 255);
    const TRingAnalysis b = Analyse(repeated, 512, 512, 255, 2.2f, std::nullopt);
    EXPECT_NEAR(b.ScaleX, 2.0, 0.01);
    EXPECT_FALSE(b.Cropped);
}

// A reduced pattern off centre on a canvas of the level its blended rings
// take: with the size given, measured and placed; without it, the edge the
// canvas hides makes the estimate unknown rather than wrong.
TEST(RingAnalysis, PlacesAReductionOnACanvasOfItsBlendedLevel) {
    const auto src = Pattern(1024, 1024, 1);
    for (const int k : {3, 4}) {
        const int w = 1024 / k;
        const auto reduced = Scale(src, 1024, 1024, KernelScaler(Tent, 1)(1024, w), KernelScaler(Tent, 1)(1024, w), 1.0, false, 255);
        const auto canvas = Place(reduced, w, w, 900, 600, 500, 60, 128);
        const TRingAnalysis given = Analyse(canvas, 900, 600, 255, 1.0f, std::make_pair(1024, 1024));
        EXPECT_NEAR(given.ScaleX, w / 1024.0, 0.005 * w / 1024.0) << k;
        EXPECT_NEAR(given.PatternLeft, 500, 1) << k;
        EXPECT_NEAR(given.PatternTop, 60, 1) << k;
        EXPECT_FALSE(given.Cropped) << k;
        const TRingAnalysis estimated = Analyse(canvas, 900, 600, 255, 1.0f, std::nullopt);
        if (estimated.ScaleUnknown.empty()) {
            EXPECT_NEAR(estimated.ScaleX, w / 1024.0, 0.01 * w / 1024.0) << k;
            EXPECT_NEAR(estimated.PatternLeft, 500, 2) << k;
        }
        EXPECT_FALSE(estimated.Cropped) << k;
    }
}

// The chirp rate where the rings are too few or too fast to time crossing by
// crossing: a strong reduction's fast rings near the centre, and a few slow
// rings over a long line, which is matched whole as a short one is (the
// match of so few rings is some per cent off, by as much on either line); a
// line without contrast holds none.
TEST(RingSpacing, IsFoundFromMatchesOnLinesOfAnyLength) {
    auto rate = [](double alpha, int length) {
        std::vector<double> profile(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < profile.size(); ++i) {
            const double x = static_cast<double>(i);
            // Beyond a quarter cycle per pixel the reduction's filter has blended the rings away.
            profile[i] = 0.5 - (alpha * x / Pi < 0.25 ? 0.5 : 0.0) * std::sin(alpha * x * x);
        }
        return ChirpRateAlong(profile);
    };
    const struct {
        const char* Name;
        double Alpha;
        int Length;
        double Tolerance;
    } cases[] = {
        {"fast rings, short line", 0.1, 300, 0.01},
        {"fast rings, long line", 0.1, 40000, 0.01},
        {"a few slow rings, short line", 3 * Pi / (600.0 * 600.0), 600, 0.08},
        {"a few slow rings, long line", 3 * Pi / (3000.0 * 3000.0), 3000, 0.08},
    };
    for (const auto& c : cases) {
        const auto alpha = rate(c.Alpha, c.Length);
        ASSERT_TRUE(alpha.has_value()) << c.Name;
        EXPECT_NEAR(*alpha, c.Alpha, c.Tolerance * c.Alpha) << c.Name;
    }
    const auto shortLine = rate(3 * Pi / (600.0 * 600.0), 600), longLine = rate(3 * Pi / (3000.0 * 3000.0), 3000);
    ASSERT_TRUE(shortLine && longLine);
    EXPECT_NEAR(*longLine * 3000.0 * 3000.0, *shortLine * 600.0 * 600.0, 0.005 * *shortLine * 600.0 * 600.0);
    for (const double level : {0.0, 0.5}) {
        std::vector<double> flat(30000, level);
        flat[123] += 0.005;
        EXPECT_FALSE(ChirpRateAlong(flat).has_value()) << level;
    }
}

// A shape no pattern can fill is refused before the rings are looked for;
// one just inside the limit goes on to be refused for what it holds.
TEST(RingAnalysis, RefusesShapesTooNarrowForThePattern) {
    const double most = MaxPatternElongation();
    EXPECT_GT(most, 1000);
    const int inside = static_cast<int>(std::floor(32 * most)), beyond = inside + 8;
    struct TCase {
        int W, H;
        bool Narrow;
    };
    for (const TCase& c : {TCase{beyond, 32, true}, TCase{32, beyond, true}, TCase{inside, 32, false}, TCase{32, inside, false}}) {
        const std::vector<std::uint16_t> blank(static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H), 128);
        try {
            Analyse(blank, c.W, c.H, 255, 1.0f, std::nullopt);
            ADD_FAILURE() << c.W << " x " << c.H << " measured";
        } catch (const ENotRingPattern& e) {
            const std::string expected = "the image is " + std::to_string(c.W) + " x " + std::to_string(c.H) + " pixels, too narrow";
            EXPECT_EQ(e.Message().rfind(expected, 0) == 0, c.Narrow) << e.Message();
        }
    }
    // Inside a border only the pattern's part counts.
    const int w = beyond + 40, h = 72;
    std::vector<std::uint16_t> framed(static_cast<std::size_t>(w) * h, 0);
    for (int y = 20; y < 52; ++y)
        for (int x = 20; x < w - 20; ++x) framed[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint16_t>(20 + x % 5 * 50);
    try {
        Analyse(framed, w, h, 255, 1.0f, std::nullopt);
        ADD_FAILURE() << "measured";
    } catch (const ENotRingPattern& e) {
        EXPECT_EQ(e.Message().rfind("the part of the image inside its border is " + std::to_string(beyond) + " x 32 pixels, too narrow", 0), 0u)
            << e.Message();
    }
}

}  // namespace
}  // namespace ringtide
