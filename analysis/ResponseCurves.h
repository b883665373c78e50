// Response curves from tile figures: binning, MTF50, interpolation across the curve.
#pragma once

#include "analysis/RingAnalysis.h"

#include <vector>

namespace ringtide {

// Points (f, value) averaged in bins of width, ascending.
std::vector<TCurvePoint> Binned(const std::vector<TCurvePoint>& points, double width);

TMtf50 Mtf50(const std::vector<TCurvePoint>& curve, double maxStep);

}  // namespace ringtide
