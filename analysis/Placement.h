// Finding the pattern in the image: the chirp rate along the middle lines, the source's size, phase fits of the placement.
#pragma once

#include "analysis/RingAnalysis.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace ringtide {


std::optional<double> ChirpRateAlong(const std::vector<double>& profile);

// The source's size from the chirp rates, taking the output to hold the
// whole pattern with pixel centres mapped onto each other:
// alpha = pi W^2 / ((M - 1) w^2) per axis with M the larger source side.
std::optional<std::pair<int, int>> EstimateSource(double alphaX, double alphaY, int width, int height);

std::vector<double> Profile(const TSamplePlane& plane, const std::vector<float>& linear, bool horizontal);

// Weighted least squares of y = c0 + c1 x^2 + c2 x.
std::optional<std::array<double, 3>> FitQuadratic(const std::vector<std::array<double, 3>>& points);

double FoldHalfTurn(double phase);

}  // namespace ringtide
