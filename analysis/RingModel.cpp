// The model's source geometry and scales, and the pattern's values over a cycle.
#include "analysis/RingModel.h"

#include "analysis/AnalysisTuning.h"
#include "pattern/RingPattern.h"

#include <algorithm>
#include <thread>

namespace ringtide {

// Carries the fitted ring placement over to source terms and tabulates one cycle of the pattern's
// grey levels for the expected means and amplitudes. SetSource has to run before ScalesFromAlpha,
// which divides by the R and uses the K it stores. TCycle does its sampling once in the
// constructor, so Mean and Amplitude only sum over 256 levels.
void SetSource(TModel& m, int sourceWidth, int sourceHeight) {
    const TRingGeometry g = RingGeometry(sourceWidth, sourceHeight);
    m.SourceWidth = sourceWidth;
    m.SourceHeight = sourceHeight;
    m.SourceCx = g.cx;
    m.SourceCy = g.cy;
    m.R = g.R;
    m.K = g.K;
}

// Both alphas must already be fitted and positive. Since alpha = K / (scale * R)^2, a quarter of
// the alpha means twice the scale.
void ScalesFromAlpha(TModel& m) {
    m.ScaleX = std::sqrt(m.K / m.P.AlphaX) / m.R;
    m.ScaleY = std::sqrt(m.K / m.P.AlphaY) / m.R;
}


TCycle::TCycle(float g) {
    const TGammaTable table = MakeGammaTable(g);
    constexpr int Samples = 2048;
    for (int i = 0; i < Samples; ++i) {
        const double phi = 2 * Pi * (i + 0.5) / Samples;
        const double s = std::sin(phi), c = std::cos(phi);
        const int index = std::clamp(static_cast<int>(127.5 - 127.5 * s), 0, 255);
        const std::size_t v = table[static_cast<std::size_t>(index)];
        Share[v] += 1.0 / Samples;
        Cos[v] += c / Samples;
        Sin[v] += s / Samples;
    }
    for (std::size_t v = 1; v < Log.size(); ++v) Log[v] = std::log(static_cast<double>(v) / 255);
}
double TCycle::Mean(double exponent) const {
    double mean = 0;
    // Starts at 1 because Log[0] stays 0, and exp would count black as 1 instead of 0.
    for (std::size_t v = 1; v < Share.size(); ++v)
        if (Share[v] > 0) mean += Share[v] * std::exp(exponent * Log[v]);
    return mean;
}
double TCycle::Amplitude(double exponent) const {
    double c = 0, s = 0;
    for (std::size_t v = 0; v < Share.size(); ++v) {
        if (Share[v] == 0) continue;
        const double w = std::pow(static_cast<double>(v) / 255, exponent);
        c += w * Cos[v];
        s += w * Sin[v];
    }
    // Cos and Sin hold averages over the cycle, which are half the Fourier coefficients, hence the
    // 2.
    return 2 * std::sqrt(c * c + s * s);
}

unsigned ThreadCount(const TAnalysisOptions& options) {
    if (options.Threads > 0) return options.Threads;
    // hardware_concurrency may return 0 when the count is unknown; the outer max then gives one
    // thread.
    return std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    // Works on the by-value copy, so the caller's order survives. An even count gives the upper
    // middle: {1, 2, 3, 4} yields 3.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace ringtide
