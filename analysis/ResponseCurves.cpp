// Response curves from tile figures: binning, MTF50, interpolation across the curve.
#include "analysis/ResponseCurves.h"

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

TMtf50 Mtf50(const std::vector<TCurvePoint>& curve, double maxStep) {
    TMtf50 r;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const TCurvePoint &a = curve[i - 1], &b = curve[i];
        if (a.A >= 0.5 && b.A < 0.5) {
            if (b.F - a.F > maxStep) return r;  // across a gap the crossing is unknown
            r.F = a.F + (b.F - a.F) * (a.A - 0.5) / (a.A - b.A);
            return r;
        }
    }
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
