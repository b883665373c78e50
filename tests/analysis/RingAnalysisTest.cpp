// The analysis against truth of its own: scalers written here whose response to a plane wave is known
// in closed form or measured on the plane wave itself, and the same image in every file format.
#include "analysis/RingAnalysis.h"
#include "imaging/BMPExtImage.h"
#include "imaging/ImageReader.h"
#include "pattern/RingPattern.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <numbers>
#include <string>
#include <vector>

namespace ringtide {
namespace {

constexpr double Pi = std::numbers::pi;

std::vector<std::uint8_t> Pattern(int w, int h, int gammaIndex) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr);
    return pixels;
}

// A scaler along one axis: output sample i is the sum of weight x source sample.
using TTaps = std::vector<std::vector<std::pair<int, double>>>;

int Clamp(int i, int n) { return std::min(std::max(i, 0), n - 1); }

// k source pixels averaged into one (k:1 box).
TTaps Box(int from, int k) {
    TTaps taps(static_cast<std::size_t>(from / k));
    for (std::size_t i = 0; i < taps.size(); ++i)
        for (int j = 0; j < k; ++j) taps[i].emplace_back(static_cast<int>(i) * k + j, 1.0 / k);
    return taps;
}

// Linear interpolation at pixel centres mapped onto pixel centres, no prefilter.
TTaps Bilinear(int from, int to) {
    TTaps taps(static_cast<std::size_t>(to));
    const double s = static_cast<double>(to) / from;
    for (int i = 0; i < to; ++i) {
        const double x = (i + 0.5) / s - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const double t = x - x0;
        taps[static_cast<std::size_t>(i)] = {{Clamp(x0, from), 1 - t}, {Clamp(x0 + 1, from), t}};
    }
    return taps;
}

// The source pixel whose area holds the output pixel's centre.
TTaps Nearest(int from, int to) {
    TTaps taps(static_cast<std::size_t>(to));
    const double s = static_cast<double>(to) / from;
    for (int i = 0; i < to; ++i) taps[static_cast<std::size_t>(i)] = {{Clamp(static_cast<int>(std::floor((i + 0.5) / s)), from), 1.0}};
    return taps;
}

double Sinc(double x) { return x == 0 ? 1 : std::sin(Pi * x) / (Pi * x); }
double Lanczos3(double x) { return std::abs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
double Tent(double x) { return std::max(0.0, 1 - std::abs(x)); }
double BoxKernel(double x) { return std::abs(x) < 0.5 ? 1.0 : std::abs(x) == 0.5 ? 0.5 : 0.0; }
// Keys' cubic with B = 0, C = 0.5 (Catmull-Rom).
double CatRom(double x) {
    x = std::abs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

// A kernel resampler as the common libraries build one: pixel centres onto
// pixel centres, the kernel widened by the reduction, weights normalised,
// edges clamped.
std::function<TTaps(int, int)> KernelScaler(double (*kernel)(double), double support) {
    return [kernel, support](int from, int to) {
        TTaps taps(static_cast<std::size_t>(to));
        const double s = static_cast<double>(to) / from, widen = s < 1 ? 1 / s : 1;
        for (int i = 0; i < to; ++i) {
            const double x = (i + 0.5) / s - 0.5;
            double sum = 0;
            auto& t = taps[static_cast<std::size_t>(i)];
            for (int k = static_cast<int>(std::floor(x - support * widen)); k <= static_cast<int>(std::ceil(x + support * widen)); ++k) {
                const double w = kernel((k - x) / widen);
                if (w == 0) continue;
                t.emplace_back(Clamp(k, from), w);
                sum += w;
            }
            for (auto& tap : t) tap.second /= sum;
        }
        return taps;
    };
}

// Applies taps per axis to values in the working space, returns 16-bit samples.
// linearLight: decode with the pattern's gamma, average, encode again.
std::vector<std::uint16_t> Scale(const std::vector<std::uint8_t>& src, int w, int h, const TTaps& tx, const TTaps& ty,
                                 double g, bool linearLight, int maxValue = 65535) {
    std::vector<double> v(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) v[i] = linearLight ? std::pow(src[i] / 255.0, g) : src[i] / 255.0;
    const std::size_t ow = tx.size(), oh = ty.size();
    std::vector<double> rows(ow * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (std::size_t x = 0; x < ow; ++x) {
            double s = 0;
            for (const auto& [i, wgt] : tx[x]) s += wgt * v[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)];
            rows[static_cast<std::size_t>(y) * ow + x] = s;
        }
    std::vector<std::uint16_t> out(ow * oh);
    for (std::size_t y = 0; y < oh; ++y)
        for (std::size_t x = 0; x < ow; ++x) {
            double s = 0;
            for (const auto& [i, wgt] : ty[y]) s += wgt * rows[static_cast<std::size_t>(i) * ow + x];
            s = std::clamp(s, 0.0, 1.0);
            if (linearLight) s = std::pow(s, 1 / g);
            out[y * ow + x] = static_cast<std::uint16_t>(std::lround(s * maxValue));
        }
    return out;
}

// The truth for a scaler along one axis: a plane wave cos(2 pi f x + phase)
// at source frequency f through its taps, the output's amplitude at the
// wave's own frequency fitted by least squares, averaged over phases.
double PlaneWaveResponse(const TTaps& taps, int from, double f) {
    const double s = static_cast<double>(taps.size()) / from;
    double total = 0;
    for (double phase : {0.0, 0.7, 1.9}) {
        double m[3][3] = {}, r[3] = {};
        // Away from the ends, where clamping changes the wave.
        for (std::size_t i = taps.size() / 8; i < taps.size() * 7 / 8; ++i) {
            double v = 0;
            for (const auto& [k, wgt] : taps[i]) v += wgt * std::cos(2 * Pi * f * k + phase);
            const double x = (static_cast<double>(i) + 0.5) / s - 0.5;
            const double basis[3] = {1, std::cos(2 * Pi * f * x + phase), std::sin(2 * Pi * f * x + phase)};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) m[a][b] += basis[a] * basis[b];
                r[a] += basis[a] * v;
            }
        }
        // Solve the 3 x 3 system by Cramer's rule.
        auto det = [](double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        double coef[3];
        for (int c = 0; c < 3; ++c) {
            double q[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) q[a][b] = b == c ? r[a] : m[a][b];
            coef[c] = det(q) / det(m);
        }
        total += std::hypot(coef[1], coef[2]);
    }
    return total / 3;
}

std::string GammaText(float g) {
    for (const char* text : {"0.67", "1.0", "1.5", "2.2"})
        if (GammaOfText(text) == g) return text;
    return "none";
}

// The plane-wave fit has no solution where the wave falls on the output's or
// the source's grid limit, or has no frequency; there it is taken as the
// mean just either side (just above zero).
double SteadyResponse(const TTaps& taps, int from, double f) {
    const double s = static_cast<double>(taps.size()) / from;
    if (f < 0.004) return PlaneWaveResponse(taps, from, 0.004);
    const bool singular = std::abs(f - 0.5) < 0.004 || std::abs(f / s - 0.5) < 0.004 * (1 / s);
    if (!singular) return PlaneWaveResponse(taps, from, f);
    const double d = 0.006 * std::min(1.0, s);
    return (PlaneWaveResponse(taps, from, f - d) + PlaneWaveResponse(taps, from, f + d)) / 2;
}

TRingAnalysis Analyse(const std::vector<std::uint16_t>& samples, int w, int h, int maxValue, float g,
                      std::optional<std::pair<int, int>> source) {
    TAnalysisOptions options;
    options.Gamma = GammaText(g);
    if (source) {
        options.SourceWidth = source->first;
        options.SourceHeight = source->second;
    }
    return AnalyzeRingImage(w, h, 1, maxValue, samples.data(), options);
}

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
        for (const TTileFit& f : r.Tiles) {
            if (!f.InSource || (f.Fx < 0.5 && f.Fy < 0.5)) continue;
            const double truth = SteadyResponse(tx, c.SourceW, f.Fx * sx) * SteadyResponse(ty, c.SourceH, f.Fy * sy);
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
                      TScalerCase{"lanczos3Up4", 128, 128, 512, 512, KernelScaler(Lanczos3, 3), nullptr}),
    [](const ::testing::TestParamInfo<TScalerCase>& p) { return std::string(p.param.Name); });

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

// An image put into a canvas of one value at (ox, oy), cut where it does not fit.
std::vector<std::uint16_t> Place(const std::vector<std::uint16_t>& image, int w, int h, int cw, int ch, int ox, int oy,
                                 std::uint16_t fill) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), fill);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x + ox >= 0 && y + oy >= 0 && x + ox < cw && y + oy < ch)
                out[static_cast<std::size_t>(y + oy) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(x + ox)] =
                    image[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    return out;
}

TRingAnalysis AnalyseUnknownGamma(const std::vector<std::uint16_t>& samples, int w, int h, std::optional<std::pair<int, int>> source = {}) {
    TAnalysisOptions options;
    if (source) {
        options.SourceWidth = source->first;
        options.SourceHeight = source->second;
    }
    return AnalyzeRingImage(w, h, 1, 255, samples.data(), options);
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
        const TRingAnalysis wrong = Analyse(scaled, 384, 384, 255, item == 3 ? 1.0f : 2.2f, std::nullopt);
        ASSERT_TRUE(wrong.GammaFits.has_value()) << item;
        EXPECT_EQ(*wrong.GammaFits, GammaText(GammaExponent(item)));
        EXPECT_FALSE(wrong.Levels.Changed);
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

// Files of every kind holding the same picture.
std::vector<std::uint8_t> PngBytes(int w, int h, int depth, int colourType, const std::function<std::uint16_t(int, int, int)>& at) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
    }, nullptr);
    const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_write_info(png, info);
    const int bytesPerSample = depth / 8;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w * channels * bytesPerSample));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = at(x, y, c);
                const std::size_t i = static_cast<std::size_t>((x * channels + c) * bytesPerSample);
                if (bytesPerSample == 2) {
                    row[i] = static_cast<std::uint8_t>(v >> 8);
                    row[i + 1] = static_cast<std::uint8_t>(v);
                } else {
                    row[i] = static_cast<std::uint8_t>(v);
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

TEST(ImageFormats, TheSameImageGivesTheSameFigures) {
    const auto src = Pattern(600, 600, 3);
    const TTaps t = Bilinear(600, 420);
    const auto scaled = Scale(src, 600, 600, t, t, 2.2, false, 255);
    const int w = 420, h = 420;
    auto grey = [&](int x, int y) { return scaled[static_cast<std::size_t>(y * w + x)]; };

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    files.emplace_back("png8", PngBytes(w, h, 8, PNG_COLOR_TYPE_GRAY, [&](int x, int y, int) { return grey(x, y); }));
    files.emplace_back("png16", PngBytes(w, h, 16, PNG_COLOR_TYPE_GRAY, [&](int x, int y, int) { return static_cast<std::uint16_t>(grey(x, y) * 257); }));
    files.emplace_back("pngRgb", PngBytes(w, h, 8, PNG_COLOR_TYPE_RGB, [&](int x, int y, int) { return grey(x, y); }));
    files.emplace_back("pngGreyAlpha", PngBytes(w, h, 8, PNG_COLOR_TYPE_GRAY_ALPHA, [&](int x, int y, int c) { return c == 1 ? std::uint16_t{255} : grey(x, y); }));
    files.emplace_back("pngPalette", PngBytes(w, h, 8, PNG_COLOR_TYPE_PALETTE, [&](int x, int y, int) { return grey(x, y); }));
    {
        std::string header = "P5\n# scaled\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        std::vector<std::uint8_t> pgm(header.begin(), header.end());
        for (std::uint16_t v : scaled) pgm.push_back(static_cast<std::uint8_t>(v));
        files.emplace_back("pgm", pgm);
        header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
        std::vector<std::uint8_t> ppm(header.begin(), header.end());
        for (std::uint16_t v : scaled)
            for (int c = 0; c < 3; ++c) {
                ppm.push_back(static_cast<std::uint8_t>(v));  // v * 257, most significant byte first
                ppm.push_back(static_cast<std::uint8_t>(v));
            }
        files.emplace_back("ppm16", ppm);
    }
    {
        TExtBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf8bit);
        SetGreyPalette(bitmap);
        bitmap.SetSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(grey(x, y));
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        files.emplace_back("bmp", stream.Bytes());
    }

    std::optional<TRingAnalysis> first;
    for (const auto& [name, bytes] : files) {
        const TSampleImage image = DecodeImage(bytes);
        ASSERT_EQ(image.Width, w) << name;
        const TRingAnalysis a = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(),
                                                 TAnalysisOptions{600, 600, "option", "2.2"});
        ASSERT_EQ(a.Channels.size(), 1u) << name << ": grey stored as colour is measured as grey";
        if (!first) {
            first = a;
            continue;
        }
        const TChannelAnalysis &x = first->Channels.front(), &y = a.Channels.front();
        EXPECT_NEAR(a.ScaleX, first->ScaleX, 1e-9) << name;
        ASSERT_EQ(x.Horizontal.size(), y.Horizontal.size()) << name;
        for (std::size_t i = 0; i < x.Horizontal.size(); ++i) EXPECT_NEAR(x.Horizontal[i].A, y.Horizontal[i].A, 1e-4) << name;
        EXPECT_NEAR(x.Alias, y.Alias, 1e-4) << name;
        EXPECT_EQ(x.Verdict, y.Verdict) << name;
    }
}

TEST(ImageFormats, DamagedAndForeignFilesAreRefusedWithAReason) {
    const auto good = PngBytes(40, 40, 8, PNG_COLOR_TYPE_GRAY, [](int x, int, int) { return static_cast<std::uint16_t>(x); });
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated png", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"pgm without samples", {'P', '5', '\n', '4', ' ', '4', '\n', '2', '5', '5', '\n', 1, 2}},
        {"pgm of no size", {'P', '5', ' ', '0', ' ', '4', ' ', '2', '5', '5', '\n'}},
        {"bmp header only", {'B', 'M', 0, 0}},
    };
    for (const auto& [name, bytes] : cases) EXPECT_THROW(DecodeImage(bytes), EInvalidGraphic) << name;
}

}  // namespace
}  // namespace ringtide
