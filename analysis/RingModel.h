// The model of a scaled pattern (its placement and source) and the pattern's values over a cycle of phase.
#pragma once

#include "analysis/RingAnalysis.h"

#include <array>
#include <cmath>
#include <vector>

namespace ringtide {

// The distance of f from the nearest whole number.
inline double Fold(double f) { return std::abs(f - std::round(f)); }

// The model of the whole image: placement and the source it came from.
struct TModel {
    TRingPlacement P;
    int SourceWidth = 0, SourceHeight = 0;
    double ScaleX = 1, ScaleY = 1;
    double SourceCx = 0, SourceCy = 0;
    double R = 1, K = 1;
    // The part of the image that shows the pattern: pixels [X0, X1) x [Y0, Y1).
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // The pattern's black and white as shares of the image's maximum value.
    double Black = 0, White = 1;
};

void SetSource(TModel& m, int sourceWidth, int sourceHeight);

// Scales from the fitted chirp rates: p = K (dx / R)^2 with dx = X / scale.
void ScalesFromAlpha(TModel& m);

// The pattern's values over a whole cycle of phase as the renderer draws them,
// by grey level: how often each occurs, and the sum of e^(i phase) where it does.
struct TCycle {
    std::array<double, 256> Share{}, Cos{}, Sin{};
    std::array<double, 256> Log{};  // log(value / 255), for the means taken many times

    explicit TCycle(float g);
    // The mean over a cycle of (value / 255)^exponent.
    double Mean(double exponent) const;
    // The amplitude of its fundamental.
    double Amplitude(double exponent) const;
};

inline double Length(double x, double y) { return std::sqrt(x * x + y * y); }
double Median(std::vector<double> v);
unsigned ThreadCount(const TAnalysisOptions& options);

}  // namespace ringtide
