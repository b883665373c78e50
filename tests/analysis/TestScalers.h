// Scalers written for the analysis tests, whose response to a plane wave is known or measured on the
// plane wave itself, and the pattern scaled, framed and measured through them.
#pragma once

#include "analysis/RingAnalysis.h"
#include "pattern/RingPattern.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ringtide::scalers {

constexpr double Pi = std::numbers::pi;

inline std::vector<std::uint8_t> Pattern(int w, int h, int gammaIndex) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr);
    return pixels;
}

// A scaler along one axis: output sample i is the sum of weight x source sample.
using TTaps = std::vector<std::vector<std::pair<int, double>>>;

inline int Clamp(int i, int n) { return std::min(std::max(i, 0), n - 1); }

// k source pixels averaged into one (k:1 box).
inline TTaps Box(int from, int k) {
    TTaps taps(static_cast<std::size_t>(from / k));
    for (std::size_t i = 0; i < taps.size(); ++i)
        for (int j = 0; j < k; ++j) taps[i].emplace_back(static_cast<int>(i) * k + j, 1.0 / k);
    return taps;
}

// Linear interpolation at pixel centres mapped onto pixel centres, no prefilter.
inline TTaps Bilinear(int from, int to) {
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
inline TTaps Nearest(int from, int to) {
    TTaps taps(static_cast<std::size_t>(to));
    const double s = static_cast<double>(to) / from;
    for (int i = 0; i < to; ++i) taps[static_cast<std::size_t>(i)] = {{Clamp(static_cast<int>(std::floor((i + 0.5) / s)), from), 1.0}};
    return taps;
}

inline double Sinc(double x) { return x == 0 ? 1 : std::sin(Pi * x) / (Pi * x); }
inline double Lanczos3(double x) { return std::abs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
inline double Tent(double x) { return std::max(0.0, 1 - std::abs(x)); }
inline double BoxKernel(double x) { return std::abs(x) < 0.5 ? 1.0 : std::abs(x) == 0.5 ? 0.5 : 0.0; }
// Keys' cubic with B = 0, C = 0.5 (Catmull-Rom).
inline double CatRom(double x) {
    x = std::abs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

// A kernel resampler as the common libraries build one: pixel centres onto
// pixel centres, the kernel widened by the reduction, weights normalised,
// edges clamped.
inline std::function<TTaps(int, int)> KernelScaler(double (*kernel)(double), double support) {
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
inline std::vector<std::uint16_t> Scale(const std::vector<std::uint8_t>& src, int w, int h, const TTaps& tx, const TTaps& ty,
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
inline double PlaneWaveResponse(const TTaps& taps, int from, double f) {
    const double s = static_cast<double>(taps.size()) / from;
    double total = 0;
    std::vector<double> wave(static_cast<std::size_t>(from));
    for (double phase : {0.0, 0.7, 1.9}) {
        // The wave on the source's pixels, which many outputs' taps share.
        for (int k = 0; k < from; ++k) wave[static_cast<std::size_t>(k)] = std::cos(2 * Pi * f * k + phase);
        double m[3][3] = {}, r[3] = {};
        // Away from the ends, where clamping changes the wave.
        for (std::size_t i = taps.size() / 8; i < taps.size() * 7 / 8; ++i) {
            double v = 0;
            for (const auto& [k, wgt] : taps[i]) v += wgt * wave[static_cast<std::size_t>(k)];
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

inline std::string GammaText(float g) {
    for (const char* text : {"0.67", "1.0", "1.5", "2.2"})
        if (GammaOfText(text) == g) return text;
    return "none";
}

// The plane-wave fit has no solution where the wave falls on the output's or
// the source's grid limit, or has no frequency; there it is taken as the
// mean just either side (just above zero).
inline double SteadyResponse(const TTaps& taps, int from, double f) {
    const double s = static_cast<double>(taps.size()) / from;
    if (f < 0.004) return PlaneWaveResponse(taps, from, 0.004);
    const bool singular = std::abs(f - 0.5) < 0.004 || std::abs(f / s - 0.5) < 0.004 * (1 / s);
    if (!singular) return PlaneWaveResponse(taps, from, f);
    const double d = 0.006 * std::min(1.0, s);
    return (PlaneWaveResponse(taps, from, f - d) + PlaneWaveResponse(taps, from, f + d)) / 2;
}

inline TRingAnalysis Analyse(const std::vector<std::uint16_t>& samples, int w, int h, int maxValue, float g,
                      std::optional<std::pair<int, int>> source) {
    TAnalysisOptions options;
    options.Gamma = GammaText(g);
    if (source) {
        options.SourceWidth = source->first;
        options.SourceHeight = source->second;
    }
    return AnalyzeRingImage(w, h, 1, maxValue, samples.data(), options);
}

// An image put into a canvas of one value at (ox, oy), cut where it does not fit.
inline std::vector<std::uint16_t> Place(const std::vector<std::uint16_t>& image, int w, int h, int cw, int ch, int ox, int oy,
                                 std::uint16_t fill) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), fill);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x + ox >= 0 && y + oy >= 0 && x + ox < cw && y + oy < ch)
                out[static_cast<std::size_t>(y + oy) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(x + ox)] =
                    image[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    return out;
}

inline TRingAnalysis AnalyseUnknownGamma(const std::vector<std::uint16_t>& samples, int w, int h, std::optional<std::pair<int, int>> source = {}) {
    TAnalysisOptions options;
    if (source) {
        options.SourceWidth = source->first;
        options.SourceHeight = source->second;
    }
    return AnalyzeRingImage(w, h, 1, 255, samples.data(), options);
}

}  // namespace ringtide::scalers
