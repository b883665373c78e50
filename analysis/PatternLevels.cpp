// The pattern's gamma and levels from the coarse rings around its centre.
#include "analysis/PatternLevels.h"

#include "analysis/AnalysisTuning.h"
#include "pattern/RingPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ringtide {

namespace {

struct TRegression {
    double N = 0, C = 0, CC = 0, U = 0, UC = 0, UU = 0;
    void Add(double c, double u) {
        N += 1;
        C += c;
        CC += c * c;
        U += u;
        UC += u * c;
        UU += u * u;
    }
};

}  // namespace

TLevelsFit FitLevels(const TSamplePlane& plane, const TModel& m) {
    TLevelsFit fit;
    std::array<float, 4> exponents{};
    for (std::size_t k = 0; k < exponents.size(); ++k) exponents[k] = 1.0f / GammaExponent(static_cast<int>(k));
    // The lowest frequencies that hold enough pixels, on both grids.
    // Two readings of each pixel: the pattern at its place, as a smooth
    // interpolator shows it, and at the nearest source pixel's centre, as
    // an enlargement by pixel repetition shows it; each table keeps the
    // reading that fits it better.
    std::array<TRegression, 4> sums{}, snapped{};
    // Each pixel's index, squared frequency and value, for the levels at zero frequency.
    std::vector<std::array<double, 3>> kept;
    const bool enlarged = m.ScaleX > 1.2 && m.ScaleY > 1.2;
    for (const double limit : LevelsFrequencies) {
        sums = {};
        snapped = {};
        kept.clear();
        fit.Frequency = limit;
        const double fLimit = limit * std::min({1.0, 1 / m.ScaleX, 1 / m.ScaleY});
        const double reachX = fLimit * Pi / m.P.AlphaX, reachY = fLimit * Pi / m.P.AlphaY;
        const int x0 = std::max(m.X0, static_cast<int>(std::ceil(m.P.CentreX - reachX)));
        const int x1 = std::min(m.X1 - 1, static_cast<int>(std::floor(m.P.CentreX + reachX)));
        const int y0 = std::max(m.Y0, static_cast<int>(std::ceil(m.P.CentreY - reachY)));
        const int y1 = std::min(m.Y1 - 1, static_cast<int>(std::floor(m.P.CentreY + reachY)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double X = x - m.P.CentreX, Y = y - m.P.CentreY;
                const double fx = m.P.AlphaX * X / Pi, fy = m.P.AlphaY * Y / Pi;
                if (fx * fx + fy * fy > fLimit * fLimit) continue;
                const double p = m.P.AlphaX * X * X + m.P.AlphaY * Y * Y;
                // The renderer truncates the index: half a step below on average.
                const double index = std::clamp(127.5 - 127.5 * std::sin(p) - 0.5, 0.0, 254.0) / 255;
                // Near black the tables are so steep that any blur lifts the
                // value: those pixels would pass for a change of levels.
                if (index < LevelsSkipDark) continue;
                const double u = static_cast<double>(plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                                    static_cast<std::size_t>(x)) *
                                                                   static_cast<std::size_t>(plane.Step)]) /
                                 plane.MaxValue;
                for (std::size_t k = 0; k < sums.size(); ++k) sums[k].Add(std::pow(index, static_cast<double>(exponents[k])), u);
                kept.push_back({index, fx * fx + fy * fy, u});
                if (!enlarged) continue;
                const double nx = std::round(m.SourceCx + X / m.ScaleX) - m.SourceCx, ny = std::round(m.SourceCy + Y / m.ScaleY) - m.SourceCy;
                const double q = m.P.AlphaX * (nx * m.ScaleX) * (nx * m.ScaleX) + m.P.AlphaY * (ny * m.ScaleY) * (ny * m.ScaleY);
                const double held = std::clamp(127.5 - 127.5 * std::sin(q) - 0.5, 0.0, 254.0) / 255;
                for (std::size_t k = 0; k < snapped.size(); ++k) snapped[k].Add(std::pow(held, static_cast<double>(exponents[k])), u);
            }
        if (sums[0].N >= LevelsMinPixels) break;
    }
    fit.Pixels = static_cast<int>(sums[0].N);
    if (fit.Pixels < LevelsMinPixels) return fit;
    for (std::size_t k = 0; k < sums.size(); ++k) {
        bool first = true;
        for (const TRegression* reading : {&sums[k], &snapped[k]}) {
            const TRegression& s = *reading;
            if (s.N < LevelsMinPixels) continue;
            const double varC = s.CC - s.C * s.C / s.N;
            if (!(varC > 1e-9 * s.N)) return fit;
            const double b = (s.UC - s.U * s.C / s.N) / varC;
            const double a = (s.U - b * s.C) / s.N;
            const double residual = std::sqrt(std::max(0.0, s.UU - s.U * s.U / s.N - b * (s.UC - s.U * s.C / s.N)) / s.N);
            if (!first && residual >= fit.Residual[k]) continue;
            first = false;
            fit.Residual[k] = residual;
            fit.Snapped[k] = reading == &snapped[k];
            fit.Black[k] = a;
            fit.White[k] = a + b;
        }
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < 4; ++k)
        if (fit.Residual[k] < fit.Residual[best]) best = k;
    double second = 1e300;
    for (std::size_t k = 0; k < 4; ++k)
        if (k != best) second = std::min(second, fit.Residual[k]);
    const double contrast = fit.White[best] - fit.Black[best];
    // A scaler's softness dims the rings more the finer they are, a change
    // of levels at every frequency alike: the contrast where it falls with
    // the squared frequency, carried to zero frequency, tells the levels.
    if (!fit.Snapped[best]) {
        const float e = exponents[best];
        double mean = 0;
        for (const auto& [index, f2, u] : kept) mean += std::pow(index, static_cast<double>(e));
        mean /= static_cast<double>(kept.size());
        double n[3][4] = {};
        for (const auto& [index, f2, u] : kept) {
            const double c = std::pow(index, static_cast<double>(e));
            const double b[3] = {1, c, f2 * (c - mean)};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) n[i][j] += b[i] * b[j];
                n[i][3] += b[i] * u;
            }
        }
        bool solved = true;
        for (int c = 0; c < 3 && solved; ++c) {
            if (!(std::abs(n[c][c]) > 1e-12)) solved = false;
            for (int r = 0; r < 3 && solved; ++r) {
                if (r == c) continue;
                const double factor = n[r][c] / n[c][c];
                for (int k = 0; k < 4; ++k) n[r][k] -= factor * n[c][k];
            }
        }
        // Taken only where it brings the levels nearer the pattern's own: a
        // dimming or lift that the rings' own ripple feigns stays unread.
        if (solved) {
            const double black = n[0][3] / n[0][0], white = black + n[1][3] / n[1][1];
            if (std::abs(white - black - 1) < std::abs(fit.White[best] - fit.Black[best] - 1)) {
                fit.Black[best] = black;
                fit.White[best] = white;
            }
        }
    }
    if (fit.Residual[best] < LevelsMaxResidual && second > LevelsClearRatio * fit.Residual[best] && contrast > LevelsMinContrast && contrast < LevelsMaxContrast)
        fit.Best = static_cast<int>(best);
    return fit;
}

}  // namespace ringtide
