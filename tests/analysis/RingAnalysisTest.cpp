// The analysis against truth of its own: scalers written here whose response to a plane wave is known
// in closed form or measured on the plane wave itself; grids, channels, verdicts and withheld figures.
#include "tests/analysis/TestScalers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ringtide {
namespace {

using namespace scalers;

struct TScalerCase {
    const char* Name;
    int SourceW, SourceH, OutW, OutH;
    std::function<TTaps(int from, int to)> Taps;
    // Closed form along an axis at source frequency f and scale s, when there is one.
    std::function<double(double f, double s)> ClosedForm;
    // Weights that alternate from pixel to pixel (linear interpolation at
    // 2/3 without a filter) put the image of the source's sampling onto the
    // rings' own frequency beyond the limit, where a plane wave and the
    // rings then differ: no alias truth.
    bool AlternatingWeights = false;
};

TTaps BoxTo(int from, int to) { return Box(from, from / to); }

double BoxResponse(double f, double s) {
    const int k = static_cast<int>(std::lround(1 / s));
    return std::abs(std::sin(Pi * k * f) / (k * std::sin(Pi * f)));
}

// Holding each source pixel k times is a box of k output pixels.
double HoldResponse(double f, double s) {
    const int k = static_cast<int>(std::lround(s));
    const double fo = f / s;
    return std::abs(std::sin(Pi * k * fo) / (k * std::sin(Pi * fo)));
}

void PrintTo(const TScalerCase& c, std::ostream* os) { *os << c.Name; }

class ScalerResponse : public ::testing::TestWithParam<TScalerCase> {};

// Every figure of the response curves, at the table's frequencies, against
// the scaler's own response per axis.
TEST_P(ScalerResponse, MatchesThePlaneWaveTruth) {
    const TScalerCase& c = GetParam();
    const auto src = Pattern(c.SourceW, c.SourceH, 1);
    const TTaps tx = c.Taps(c.SourceW, c.OutW), ty = c.Taps(c.SourceH, c.OutH);
    const auto scaled = Scale(src, c.SourceW, c.SourceH, tx, ty, 1.0, false);
    const TRingAnalysis a = Analyse(scaled, static_cast<int>(tx.size()), static_cast<int>(ty.size()), 65535, 1.0f,
                                    std::make_pair(c.SourceW, c.SourceH));
    const double sx = static_cast<double>(tx.size()) / c.SourceW, sy = static_cast<double>(ty.size()) / c.SourceH;
    EXPECT_NEAR(a.ScaleX, sx, 5e-4 * sx);
    EXPECT_NEAR(a.ScaleY, sy, 5e-4 * sy);
    const TChannelAnalysis& r = a.Channels.front();
    int compared = 0;
    for (const auto& [curve, taps, from, s] : {std::tuple{&r.Horizontal, &tx, c.SourceW, sx}, std::tuple{&r.Vertical, &ty, c.SourceH, sy}}) {
        for (double fo : {0.05, 0.1, 0.2, 0.25, 0.3, 0.4, 0.45}) {
            const auto measured = ResponseAt(*curve, fo, r.MaxStep);
            if (fo * s > 0.45) {
                EXPECT_FALSE(measured && fo * s > 0.5) << "a figure beyond the source's content at " << fo;
                continue;
            }
            if (!measured) continue;
            const double truth = PlaneWaveResponse(*taps, from, fo * s);
            if (c.ClosedForm) {
                EXPECT_NEAR(truth, c.ClosedForm(fo * s, s), 0.01) << "the plane wave's own check at " << fo;
            }
            // Near an enlargement's source limit the source's own sampling blurs the figure a little more.
            EXPECT_NEAR(*measured, truth, fo * s > 0.35 ? 0.04 : 0.03) << c.Name << " at " << fo << " cycles per pixel";
            ++compared;
        }
    }
    EXPECT_GE(compared, 4) << "too few figures to compare";

    // MTF50 where the truth halves before the source's limit (a figure),
    // and none before the limit where it does not.
    const double limit = std::min(0.5, 0.5 / sx);
    std::optional<double> halves;
    for (double fo = 0.01; fo <= limit && !halves; fo += 0.0025)
        if (PlaneWaveResponse(tx, c.SourceW, fo * sx) < 0.5) halves = fo;
    if (halves && *halves < limit - 0.01) {
        ASSERT_TRUE(r.Mtf50Horizontal) << c.Name << ": the response halves at " << *halves;
        EXPECT_NEAR(*r.Mtf50Horizontal, *halves, 0.03) << c.Name;
    } else if (!halves) {
        EXPECT_FALSE(r.Mtf50Horizontal && *r.Mtf50Horizontal < limit - 0.03) << c.Name << ": MTF50 where the response stays above half";
    }
    // Alias against the plane waves' own response at each tile beyond the limit.
    if (sx < 1 && r.AliasTiles > 0 && !c.AlternatingWeights) {
        double sum = 0;
        int tiles = 0;
        // The tiles of a column share a horizontal frequency, those of a row a vertical one.
        std::map<double, double> truthX, truthY;
        auto steady = [](std::map<double, double>& known, const TTaps& taps, int from, double f) {
            const auto [at, fresh] = known.try_emplace(f);
            if (fresh) at->second = SteadyResponse(taps, from, f);
            return at->second;
        };
        for (const TTileFit& f : r.Tiles) {
            if (!f.InSource || (f.Fx < 0.5 && f.Fy < 0.5)) continue;
            const double truth = steady(truthX, tx, c.SourceW, f.Fx * sx) * steady(truthY, ty, c.SourceH, f.Fy * sy);
            sum += truth * truth;
            ++tiles;
        }
        ASSERT_GT(tiles, 0);
        EXPECT_NEAR(r.Alias, std::sqrt(sum / tiles), 0.03) << c.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scalers, ScalerResponse,
    ::testing::Values(TScalerCase{"box2", 1024, 1024, 512, 512, BoxTo, BoxResponse},
                      TScalerCase{"box3", 600, 600, 200, 200, BoxTo, BoxResponse},
                      TScalerCase{"bilinearDown", 800, 800, 533, 533, Bilinear, nullptr, true},
                      TScalerCase{"bilinearUp2", 300, 300, 600, 600, Bilinear, nullptr},
                      TScalerCase{"bilinearUp", 256, 256, 411, 411, Bilinear, nullptr},
                      TScalerCase{"nearestDown", 800, 800, 400, 400, Nearest, [](double, double) { return 1.0; }},
                      TScalerCase{"nearestUp3", 200, 200, 600, 600, Nearest, HoldResponse},
                      TScalerCase{"unequal", 600, 600, 900, 350, Bilinear, nullptr},
                      TScalerCase{"lanczos3Down", 1024, 1024, 512, 512, KernelScaler(Lanczos3, 3), nullptr},
                      TScalerCase{"tentThird", 1024, 1024, 340, 340, KernelScaler(Tent, 1), nullptr},
                      TScalerCase{"box4OfSmall", 1024, 1024, 256, 256, BoxTo, BoxResponse},
                      TScalerCase{"lanczos3SixthOfSmall", 1536, 1536, 256, 256, KernelScaler(Lanczos3, 3), nullptr},
                      TScalerCase{"catromSixthOfLarge", 4096, 4096, 683, 683, KernelScaler(CatRom, 2), nullptr},
                      TScalerCase{"catromUp2", 256, 256, 512, 512, KernelScaler(CatRom, 2), nullptr},
                      TScalerCase{"lanczos3Up4", 128, 128, 512, 512, KernelScaler(Lanczos3, 3), nullptr},
                      // Taps that change from pixel to pixel: a triangle at 1/5.12, which dims even the
                      // coarse rings that tell the levels.
                      TScalerCase{"tentAtOddFifth", 1024, 1024, 200, 200, KernelScaler(Tent, 1), nullptr}),
    [](const ::testing::TestParamInfo<TScalerCase>& p) { return std::string(p.param.Name); });

// A box whose width is no whole number of source pixels weighs them differently from one output
// pixel to the next; the images of the source's sampling that its weights' cycle leaves beside the
// rings ripple across the response. Measured as plane waves over a whole line measure it, with the
// pattern's levels kept; a triangle's softness is no change of levels either.
TEST(RingAnalysis, TapsThatChangeFromPixelToPixelMeasureAsPlaneWaves) {
    using TKernel = double (*)(double);
    for (const auto& [kernel, support, to] : {std::tuple<TKernel, double, int>{BoxKernel, 0.5, 260},
                                              std::tuple<TKernel, double, int>{BoxKernel, 0.5, 200},
                                              std::tuple<TKernel, double, int>{Tent, 1.0, 200}}) {
        const auto src = Pattern(1024, 1024, 1);
        const TTaps taps = KernelScaler(kernel, support)(1024, to);
        const TRingAnalysis a = Analyse(Scale(src, 1024, 1024, taps, taps, 1.0, false), to, to, 65535, 1.0f, std::make_pair(1024, 1024));
        EXPECT_FALSE(a.Levels.Changed) << to << ": levels " << a.Levels.Black << " to " << a.Levels.White;
        EXPECT_FALSE(a.Framed || a.Cropped) << to;
        const TChannelAnalysis& r = a.Channels.front();
        const double s = static_cast<double>(to) / 1024;
        for (const auto* curve : {&r.Horizontal, &r.Vertical})
            for (double fo : {0.1, 0.2, 0.25, 0.3, 0.4}) {
                const auto measured = ResponseAt(*curve, fo, r.MaxStep);
                ASSERT_TRUE(measured) << to << " at " << fo;
                EXPECT_NEAR(*measured, PlaneWaveResponse(taps, 1024, fo * s), 0.04) << to << " at " << fo;
            }
    }
}

TEST(RingAnalysis, IdentityKeepsEverything) {
    const auto src = Pattern(512, 512, 3);
    const std::vector<std::uint16_t> samples(src.begin(), src.end());
    const TRingAnalysis a = Analyse(samples, 512, 512, 255, 2.2f, std::make_pair(512, 512));
    const TChannelAnalysis& r = a.Channels.front();
    for (const auto* curve : {&r.Horizontal, &r.Vertical, &r.Diagonal})
        for (const TCurvePoint& p : *curve) EXPECT_NEAR(p.A, 1.0, 0.01) << "at " << p.F;
    EXPECT_NEAR(a.ScaleX, 1.0, 1e-5);
    EXPECT_NEAR(a.CentreX, 255.5, 0.01);
    EXPECT_EQ(a.Convention, "pixel centres");
    EXPECT_EQ(r.Verdict, "undetermined");
    EXPECT_FALSE(r.Mtf50Horizontal);
}

// The response near 0.5 depends on the rings' phase: no figure there.
TEST(RingAnalysis, LeavesGapsAtTheLimitAndReportsAliasForDownscales) {
    const auto src = Pattern(800, 800, 1);
    const TTaps t = Box(800, 2);
    const TRingAnalysis a = Analyse(Scale(src, 800, 800, t, t, 1.0, false), 400, 400, 65535, 1.0f, std::make_pair(800, 800));
    const TChannelAnalysis& r = a.Channels.front();
    for (const TCurvePoint& p : r.Horizontal) EXPECT_FALSE(std::abs(p.F - 0.5) < 0.025) << p.F;
    for (const TTileFit& f : r.Tiles)
        if (f.Valid) {
            EXPECT_FALSE(std::abs(f.Fx - 0.5) < 0.025 || std::abs(f.Fy - 0.5) < 0.025);
        }
    // Beyond the limit the box leaves |cos(pi f / 2)| at output frequency f, folded back.
    EXPECT_GT(r.AliasTiles, 100);
    EXPECT_GT(r.Alias, 0.2);
    EXPECT_LT(r.Alias, 0.6);
    EXPECT_FALSE(r.Mtf50Horizontal);
}

struct TGammaCase {
    const char* Name;
    bool LinearLight;
    bool Nearest;
    const char* Verdict;
    double WorkingGamma;
};

void PrintTo(const TGammaCase& c, std::ostream* os) { *os << c.Name; }

class GammaVerdict : public ::testing::TestWithParam<TGammaCase> {};

TEST_P(GammaVerdict, TellsTheScalersWorkingSpace) {
    const TGammaCase& c = GetParam();
    const auto src = Pattern(768, 768, 3);
    for (const auto& [w, h] : {std::pair{384, 384}, std::pair{1000, 1000}}) {
        const TTaps t = c.Nearest ? Nearest(768, w) : (w < 768 ? Box(768, 2) : Bilinear(768, w));
        const TRingAnalysis a = Analyse(Scale(src, 768, 768, t, t, 2.2, c.LinearLight, 255), w, h, 255, 2.2f, std::nullopt);
        const TChannelAnalysis& r = a.Channels.front();
        EXPECT_EQ(r.Verdict, c.Verdict) << c.Name << " to " << w;
        if (c.WorkingGamma > 0) {
            ASSERT_TRUE(r.WorkingGamma.has_value()) << c.Name << " to " << w;
            EXPECT_NEAR(*r.WorkingGamma, c.WorkingGamma, 0.2) << c.Name << " to " << w;
        } else {
            EXPECT_FALSE(r.WorkingGamma.has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, GammaVerdict,
                         ::testing::Values(TGammaCase{"linearLight", true, false, "linear", 1.0},
                                           TGammaCase{"gammaSpace", false, false, "gamma", 2.2},
                                           TGammaCase{"nearest", false, true, "undetermined", 0}),
                         [](const ::testing::TestParamInfo<TGammaCase>& p) { return std::string(p.param.Name); });

// A sharp enlargement blends only the source's finest rings; their mean
// still tells the space it averaged in.
TEST(RingAnalysis, TellsASharpEnlargementsWorkingSpace) {
    const auto src = Pattern(256, 256, 3);
    const TTaps t = KernelScaler(CatRom, 2)(256, 512);
    for (const bool linearLight : {false, true}) {
        const TRingAnalysis a = Analyse(Scale(src, 256, 256, t, t, 2.2, linearLight, 255), 512, 512, 255, 2.2f, std::make_pair(256, 256));
        EXPECT_EQ(a.Channels.front().Verdict, linearLight ? "linear" : "gamma");
    }
}

// The source's size follows from the ring spacing when it is not given.
TEST(RingAnalysis, EstimatesTheSourceAndFindsShiftedGrids) {
    const auto src = Pattern(640, 480, 1);
    const TTaps tx = Bilinear(640, 500), ty = Bilinear(480, 375);
    const auto scaled = Scale(src, 640, 480, tx, ty, 1.0, false);
    const TRingAnalysis a = Analyse(scaled, 500, 375, 65535, 1.0f, std::nullopt);
    EXPECT_TRUE(a.SourceEstimated);
    EXPECT_EQ(a.SourceWidth, 640);
    EXPECT_EQ(a.SourceHeight, 480);
    EXPECT_EQ(a.Convention, "pixel centres");
    // Output pixel i taken from source position 2i (top-left corners mapped): the centre moves by 1/4 pixel.
    TTaps corners(320);
    for (int i = 0; i < 320; ++i) corners[static_cast<std::size_t>(i)] = {{2 * i, 0.5}, {2 * i + 1, 0.5}};
    const auto square = Pattern(640, 640, 1);
    TTaps shifted(319);
    for (int i = 0; i < 319; ++i) shifted[static_cast<std::size_t>(i)] = {{2 * i + 1, 0.5}, {2 * i + 2, 0.5}};
    const TRingAnalysis b = Analyse(Scale(square, 640, 640, shifted, corners, 1.0, false), 319, 320, 65535, 1.0f, std::make_pair(640, 640));
    EXPECT_NEAR(b.OffsetX, -0.5, 0.02);
    EXPECT_NEAR(b.OffsetY, 0.0, 0.02);
    EXPECT_EQ(b.Convention, "shifted");
    // First and last pixel centres onto each other: the scale is (w - 1) / (n - 1).
    TTaps aligned(300);
    for (int i = 0; i < 300; ++i) {
        const double x = i * 639.0 / 299.0;
        const int x0 = std::min(static_cast<int>(x), 638);
        aligned[static_cast<std::size_t>(i)] = {{x0, 1 - (x - x0)}, {x0 + 1, x - x0}};
    }
    const TRingAnalysis c = Analyse(Scale(square, 640, 640, aligned, aligned, 1.0, false), 300, 300, 65535, 1.0f, std::make_pair(640, 640));
    EXPECT_NEAR(c.ScaleX, 299.0 / 639.0, 1e-5);
    EXPECT_NEAR(c.CentreX, 149.5, 0.02);
    EXPECT_EQ(c.Convention, "aligned corners");
}

// A box at an odd ratio maps pixel centres, though its taps jump so that the
// fitted scale lies nearer the aligned corners' one.
TEST(RingAnalysis, CallsABoxAtAnOddRatioPixelCentres) {
    const auto src = Pattern(1024, 1024, 1);
    for (int to : {340, 341}) {
        const TTaps t = KernelScaler(BoxKernel, 0.5)(1024, to);
        const TRingAnalysis a = Analyse(Scale(src, 1024, 1024, t, t, 1.0, false), to, to, 65535, 1.0f, std::make_pair(1024, 1024));
        EXPECT_EQ(a.Convention, "pixel centres") << to;
        EXPECT_NEAR(a.ScaleX, to / 1024.0, 1e-6) << to;
    }
}

// Colour whose channels went through different scalers: each is measured.
TEST(RingAnalysis, MeasuresEachChannelWhenTheyDiffer) {
    const auto src = Pattern(600, 600, 1);
    const TTaps box = Box(600, 2), bilinear = Bilinear(600, 300), nearest = Nearest(600, 300);
    const auto r = Scale(src, 600, 600, box, box, 1.0, false, 255), g = Scale(src, 600, 600, bilinear, bilinear, 1.0, false, 255),
               b = Scale(src, 600, 600, nearest, nearest, 1.0, false, 255);
    std::vector<std::uint16_t> rgb;
    for (std::size_t i = 0; i < r.size(); ++i) rgb.insert(rgb.end(), {r[i], g[i], b[i]});
    const TRingAnalysis a = AnalyzeRingImage(300, 300, 3, 255, rgb.data(), TAnalysisOptions{600, 600, "option", "1.0"});
    ASSERT_EQ(a.Channels.size(), 4u);
    EXPECT_EQ(a.Channels[0].Name, "mean");
    EXPECT_EQ(a.Channels[1].Name, "red");
    const auto at = [&](std::size_t c) { return ResponseAt(a.Channels[c].Horizontal, 0.4, a.Channels[c].MaxStep).value_or(-1); };
    EXPECT_NEAR(at(1), std::abs(std::cos(Pi * 0.2)), 0.03);
    EXPECT_NEAR(at(2), PlaneWaveResponse(bilinear, 600, 0.2), 0.03);
    EXPECT_NEAR(at(3), 1.0, 0.03);
}


// Strong reductions whose size is not given: the few rings inside the limit
// time the chirp too roughly for the size, which is then named unknown
// rather than estimated some per cent off, and no crop is invented.
TEST(RingAnalysis, NamesTheSizeOfAStrongReductionUnknown) {
    const auto src = Pattern(1024, 1024, 1);
    for (const int w : {204, 170, 128}) {
        const TTaps t = KernelScaler(Tent, 1)(1024, w);
        const TRingAnalysis a = Analyse(Scale(src, 1024, 1024, t, t, 1.0, false), w, w, 65535, 1.0f, std::nullopt);
        if (a.ScaleUnknown.empty())
            EXPECT_NEAR(a.ScaleX, w / 1024.0, 0.01 * w / 1024.0) << w;
        else
            EXPECT_NE(a.ScaleUnknown.find("give --source"), std::string::npos) << w;
        EXPECT_FALSE(a.Cropped) << w;
    }
}

// Too few rings inside the limit: no figure, and the reason says what source would do.
TEST(RingAnalysis, WithholdsWhatTooFewRingsCannotMeasure) {
    const auto src = Pattern(1024, 1024, 1);
    const TTaps t = Box(1024, 8);
    const TRingAnalysis a = Analyse(Scale(src, 1024, 1024, t, t, 1.0, false), 128, 128, 65535, 1.0f, std::make_pair(1024, 1024));
    const TChannelAnalysis& r = a.Channels.front();
    EXPECT_TRUE(r.WithheldAbove.has_value());
    EXPECT_NE(r.WithheldReason.find("a source of"), std::string::npos) << r.WithheldReason;
    EXPECT_TRUE(r.Horizontal.empty());
    EXPECT_FALSE(r.Mtf50Horizontal);
}


}  // namespace
}  // namespace ringtide
