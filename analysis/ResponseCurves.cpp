// Response curves from tile figures: binning, MTF50, interpolation across the curve.
#include "analysis/ResponseCurves.h"

#include "analysis/AnalysisTuning.h"
#include "analysis/Placement.h"

#include <array>

#include <algorithm>
#include <optional>

#include <cmath>

namespace ringtide {

std::vector<TCurvePoint> Binned(const std::vector<TCurvePoint>& points, double width) {
    double top = 0;
    for (const TCurvePoint& p : points) top = std::max(top, p.F);
    const auto bins = static_cast<std::size_t>(top / width) + 1;
    std::vector<TCurvePoint> sums(bins);
    std::vector<int> counts(bins, 0);
    for (const TCurvePoint& p : points) {
        const auto bin = static_cast<std::size_t>(p.F / width);
        sums[bin].F += p.F;
        sums[bin].A += p.A;
        ++counts[bin];
    }
    std::vector<TCurvePoint> out;
    for (std::size_t i = 0; i < bins; ++i)
        if (counts[i] > 0) out.push_back({sums[i].F / counts[i], sums[i].A / counts[i]});
    return out;
}

TMtf50 Mtf50(const std::vector<TCurvePoint>& curve, double maxStep, double limit) {
    TMtf50 r;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const TCurvePoint &a = curve[i - 1], &b = curve[i];
        if (a.A >= 0.5 && b.A < 0.5) {
            if (b.F - a.F > maxStep) return r;  // across a gap the crossing is unknown
            r.F = a.F + (b.F - a.F) * (a.A - 0.5) / (a.A - b.A);
            return r;
        }
    }
    if (curve.size() < 3 || curve.front().A < 0.5) return r;
    // The last points' trend carried to the limit, when they reach its gap.
    const TCurvePoint& last = curve.back();
    if (last.F < limit - Gap - maxStep) return r;
    std::size_t first = curve.size() - 1;
    while (first > 0 && (last.F - curve[first - 1].F <= Mtf50Trend || curve.size() - first < 3)) --first;
    if (curve.size() - first < 3) return r;
    // A response falls ever faster towards a limit: a parabola through the
    // last points, its value and slope at the last point.
    std::vector<std::array<double, 3>> points;
    for (std::size_t i = first; i < curve.size(); ++i) points.push_back({curve[i].F - last.F, curve[i].A, 1.0});
    const auto c = FitQuadratic(points);
    if (!c) return r;
    double at = (*c)[0], slope = (*c)[2];
    const double curvature = std::min((*c)[1], 0.0);
    // Steps to the limit along the parabola.
    for (double f = 0; f <= limit - last.F + 1e-9; f += 0.001) {
        const double value = at + slope * f + curvature * f * f;
        if (value < 0.5) {
            r.F = last.F + f;
            return r;
        }
    }
    r.StaysAbove = true;
    return r;
}

std::optional<double> ResponseAt(const std::vector<TCurvePoint>& curve, double f, double maxStep) {
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (std::abs(curve[i].F - f) < 1e-9) return curve[i].A;
        if (i > 0 && curve[i - 1].F < f && curve[i].F > f) {
            if (curve[i].F - curve[i - 1].F > maxStep) return std::nullopt;
            return curve[i - 1].A + (curve[i].A - curve[i - 1].A) * (f - curve[i - 1].F) / (curve[i].F - curve[i - 1].F);
        }
    }
    return std::nullopt;
}

}  // namespace ringtide
