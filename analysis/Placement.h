// Finding the pattern in the image: the chirp rate along the middle lines, the source's size, phase fits of the placement.
#pragma once

#include "analysis/RingAnalysis.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace ringtide {

// How the rings' squared radii step from the centre outward: the ratio of
// the late steps to the early ones, 1 for the pattern's rings, whose
// frequency grows in proportion to the radius; 1 too when too few rings.
double RingLawGrowth(const std::vector<double>& profile);

// The chirp rate along a profile that starts at the rings' centre.
std::optional<double> ChirpRateAlong(const std::vector<double>& profile);

// The source's size from the chirp rates, taking the output to hold the
// whole pattern with pixel centres mapped onto each other:
// alpha = pi W^2 / ((M - 1) w^2) per axis with M the larger source side.
std::optional<std::pair<int, int>> EstimateSource(double alphaX, double alphaY, int width, int height);

// The linear values along the line through the centre, from the centre
// outward to the farther end of [from, to).
std::vector<double> Profile(const TSamplePlane& plane, const std::vector<float>& linear, bool horizontal, double centreAlong,
                            double centreAcross, int from, int to);

// The part of the image inside a constant border (letterbox, pillarbox, a
// canvas): pixels [X0, X1) x [Y0, Y1).
struct TPatternRect {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // Flat lines of the pattern's blended level lie beyond the rectangle on
    // some side, wider than on the other: a canvas that may hide how far
    // the pattern's blended edge reaches.
    bool EdgeHidden = false;
};
TPatternRect FindPatternRect(const TSamplePlane& plane);

// The longest the pattern's part of an image can be against its width: no
// size and scale of the pattern shows rings across a narrower shape.
double MaxPatternElongation();

// Raises ENotRingPattern when the rectangle, in an image of width x height,
// is too narrow for that.
void CheckPatternShape(const TPatternRect& rect, int width, int height);

// The pattern's centre along one axis, from the mirror symmetry of lines
// across the middle of the rectangle, or nothing when no line is symmetric.
std::optional<double> SymmetryCentre(const TSamplePlane& plane, bool horizontal, const TPatternRect& rect);

// Weighted least squares of y = c0 + c1 x^2 + c2 x.
std::optional<std::array<double, 3>> FitQuadratic(const std::vector<std::array<double, 3>>& points);

double FoldHalfTurn(double phase);

}  // namespace ringtide
