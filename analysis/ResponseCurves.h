// Response curves from tile figures: binning, MTF50, interpolation across the curve.
#pragma once

#include "analysis/RingAnalysis.h"

#include <vector>

namespace ringtide {

// Points (f, value) averaged in bins of width, ascending.
std::vector<TCurvePoint> Binned(const std::vector<TCurvePoint>& points, double width);

// Where the curve first falls below half: between two points, or beyond the
// last point within the gap before the limit (cycles per pixel) along the
// line through the last points. Above half up to the gap, it stays above.
TMtf50 Mtf50(const std::vector<TCurvePoint>& curve, double maxStep, double limit);


}  // namespace ringtide
