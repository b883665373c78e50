// The response along an axis through the centre, fitted pixel by pixel where tiles would span too many frequencies.
#pragma once

#include "analysis/RingModel.h"

#include <complex>
#include <optional>
#include <vector>

namespace ringtide {

// The rings' complex amplitude G along one axis through the centre: the
// output near the axis is m(X) + Re(G(X) e^(i p)) with p the pattern's phase,
// G and m piecewise linear between knots a couple of pixels apart, fitted
// by least squares on the lines nearest the axis.
struct TAxisFit {
    double Origin = 0;  // the first knot, in output pixels from the centre
    double Step = 2;    // knot spacing in pixels
    std::vector<std::complex<double>> G;
    double Explained = 0;  // the share of the lines' variance the fit explains
    // G at X pixels from the centre, interpolated; nothing outside the knots.
    std::optional<std::complex<double>> At(double X) const;
};

// At most maxBand lines either side of the axis; explained: also measure
// how much of the lines the fit explains.
TAxisFit FitAxis(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& model, bool horizontal, int maxBand,
                 bool explained);

// The scaler's response to a plane wave of frequency f (cycles per output
// pixel) on one side of the centre (side +1 or -1) from the fitted G: a
// scaler with kernel h turns the chirp e^(i alpha X^2) into
// G(X) e^(i alpha X^2) with G(X) the transform of h(t) e^(i alpha t^2) at
// alpha X / pi, so that
// H(f) = sqrt(alpha / (i pi)) Integral G(X) e^(i alpha (X - X_f)^2) dX,
// X_f = side pi f / alpha: the chirp's curvature across the kernel undone.
// Nothing where the integral's window leaves the fitted range.
std::optional<std::complex<double>> SideResponse(const TAxisFit& fit, double alpha, double f, double window, double side);

// A tile's amplitude on an enlargement, fitted beside the image the
// source's sampling leaves of the rings: the source's pixels hold the chirp
// e^(i p) and just as well e^(i (p - 2 pi x)), x the source position, which
// an interpolator passes too; near the source's limit the two are close in
// frequency and a tile alone cannot tell them apart. (x0, y0) is the tile's
// first pixel, horizontal the axis whose image is fitted.
double ImageFreeAmplitude(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& model, int x0, int y0,
                          bool horizontal);

// The response along an axis from its fit, every AxisCurveStep cycles per
// pixel up to the source's limit: All has every frequency (in the gaps the
// fit's smooth interpolation), InBand leaves out the gaps and what lies at
// or beyond 0.5.
struct TAxisResponse {
    std::vector<TCurvePoint> All, InBand;
    double Explained = 0;
};
TAxisResponse AxisResponse(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& model, bool horizontal,
                           double amplitude, int maxBand, bool explained);

}  // namespace ringtide
